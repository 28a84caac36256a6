// SPDX-License-Identifier: GPL-2.0-or-later
// The progress of a long transfer of the command line (--send, --upload,
// --verify) on a terminal: one line on standard error, redrawn in place
// about four times a second,
//
//   Sending HELLO.BAS: 120 of 156 bytes, 76%, 0:03 gone, 0:01 left
//
// cut to the columns the terminal has but its last (counted as the
// locale shows characters, never inside one), the time left from the pace
// once bytes have moved, before that the estimate counting down, and
// "?:??" when neither can say; and at the end one summary line in its
// place.
//
// The core calls nothing here. ProgressClock stands between the core and
// its clock and hands every fine reading that the core's waits take to the
// line, which redraws once a quarter second has passed: so the line moves
// while a character is held or a block comes in, on the session's own time
// (virtual in tests). While a transfer is shown, the session's two streams
// are wrapped so that a message first erases the line and never lands
// inside it; the line comes back at the next redraw.
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "terminal/session.h"

class ProgressLine;

class ProgressClock : public Clock {
public:
    explicit ProgressClock(Clock& inner) : inner_(inner) {}
    std::int64_t millis() override { return inner_.millis(); }
    std::int64_t fine_ns() override;
    void sleep_until_ns(std::int64_t deadline) override { inner_.sleep_until_ns(deadline); }

    void watch(ProgressLine* line) { line_ = line; }
    Clock& inner() { return inner_; }

private:
    Clock& inner_;
    ProgressLine* line_ = nullptr;
};

class ProgressLine {
public:
    static constexpr std::int64_t kRedrawNs = 250'000'000;

    // terminal: where the line is drawn (standard error); out and err: the
    // streams the core writes to, which the wrapped ones pass on to. out is
    // wrapped only when it shares the terminal (out_shares).
    ProgressLine(std::FILE* terminal, std::FILE* out, std::FILE* err, ProgressClock& clock, bool out_shares = true);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A transfer of `total` bytes, about estimate_ms long, begins; done()
    // says how many bytes are done so far.
    void begin(std::string what, std::uint64_t total, std::int64_t estimate_ms, std::function<std::uint64_t()> done);
    // A reading of the clock, in nanoseconds.
    void at(std::int64_t now_ns);
    // Seconds since begin.
    double seconds();
    // The transfer has ended: the line goes, and summary, unless empty,
    // stays as a line of its own.
    void end(const std::string& summary);

    // Removes the line from the terminal, if it is drawn.
    void erase();
    std::FILE* wrapped_out() const { return out_.wrapped; }
    std::FILE* wrapped_err() const { return err_.wrapped; }

    // The text of the line for these figures; left_ms kUnknown: no one can
    // say yet.
    static constexpr std::int64_t kUnknown = INT64_MIN;
    static std::string text(const std::string& what, std::uint64_t done, std::uint64_t total, std::int64_t gone_ms,
                            std::int64_t left_ms);

    // The longest start of text that takes at most `columns` display
    // columns in the locale's character set, cut between characters.
    struct Fit {
        std::size_t bytes = 0;
        std::size_t columns = 0;
    };
    static Fit fit(const std::string& text, std::size_t columns);

    // A stream that erases the line before it passes bytes on to target.
    struct Passing {
        ProgressLine* line;
        std::FILE* target;
        std::FILE* wrapped;
    };

private:
    void draw(std::int64_t now_ns);
    std::int64_t left_ms(std::int64_t now_ns, std::uint64_t done);

    std::FILE* terminal_;
    ProgressClock& clock_;
    Passing out_;
    Passing err_;
    bool active_ = false;
    std::string what_;
    std::uint64_t total_ = 0;
    std::int64_t estimate_ms_ = 0;
    std::function<std::uint64_t()> done_;
    std::int64_t start_ns_ = 0;
    std::int64_t drawn_ns_ = 0;
    std::size_t drawn_length_ = 0;  // columns of the line on the terminal, 0 when none is
    std::int64_t first_ns_ = -1;    // when bytes were first seen done, and how many
    std::uint64_t first_done_ = 0;
};

// One transfer shown on a line (none: nothing is shown), with the session's
// streams wrapped from construction to finish or destruction.
class ShownTransfer {
public:
    ShownTransfer(ProgressLine* line, Session& s, std::string what, std::uint64_t total, std::int64_t estimate_ms,
                  std::function<std::uint64_t()> done);
    ~ShownTransfer() { finish(""); }
    ShownTransfer(const ShownTransfer&) = delete;
    ShownTransfer& operator=(const ShownTransfer&) = delete;

    double seconds() { return line_ != nullptr ? line_->seconds() : 0.0; }
    bool shown() const { return line_ != nullptr; }
    void finish(const std::string& summary);

private:
    ProgressLine* line_;
    Session& s_;
    std::FILE* out_;
    std::FILE* err_;
};

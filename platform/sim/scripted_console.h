// SPDX-License-Identifier: GPL-2.0-or-later
// A keyboard and line input driven by a script, for tests, fuzzers and
// benchmarks. Keys and dialog lines come from one queue, as on a console: a
// key left waiting when a dialog starts is the first character its line reads.
//
// Each call of type(), press() or line() is one burst of typing. A burst
// arrives at the terminal only when the program reads or polls with nothing
// of the previous burst left unread; what has arrived and is not read yet is
// typed ahead, and is what an answer that discards typeahead throws away
// (kept in discarded()). So line() queues an answer typed once its question
// is asked, and type() with several lines types them all at once.
//
// A burst may be delayed by a number of key_waiting() polls, which is how a
// test presses a key in the middle of a download.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/line_input.h"

class ScriptedConsole : public Keyboard, public LineInput {
public:
    // Ordinary keys, typed at once.
    void type(std::string_view keys, int polls_before = 0);
    // An extended key: 0, then its scan code.
    void press(int scan_code, int polls_before = 0);
    // A dialog answer: the text and a line feed.
    void line(std::string_view text);
    // Lines typed one at a time, each once the previous one has been read:
    // text cut after every line feed.
    void answers(std::string_view text);

    int read_key() override;
    bool key_waiting() override;
    bool read_line(std::string& line, std::size_t max_chars, Typeahead after) override;

    bool empty() const { return queue_.empty(); }
    int polls() const { return polls_; }
    // Every key an answer has thrown away, in order.
    const std::string& discarded() const { return discarded_; }

private:
    struct Key {
        int code;
        int polls_before;
        bool starts_burst;
    };
    void arrive();
    int take();

    std::deque<Key> queue_;
    std::size_t arrived_ = 0;  // keys at the front typed already, not yet read
    int polls_ = 0;
    std::string discarded_;
};

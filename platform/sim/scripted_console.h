// A keyboard and line input driven by a script, for tests, fuzzers and
// benchmarks. Keys and dialog lines come from one queue, as on a console: a
// key left waiting when a dialog starts is the first character its line reads.
//
// A queued key may be delayed by a number of key_waiting() polls, which is how
// a test presses a key in the middle of a download.
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/line_input.h"

class ScriptedConsole : public Keyboard, public LineInput {
public:
    // Ordinary keys, read at once.
    void type(std::string_view keys, int polls_before = 0);
    // An extended key: 0, then its scan code.
    void press(int scan_code, int polls_before = 0);
    // A dialog answer: the text and a line feed.
    void line(std::string_view text) { type(text); type("\n"); }

    int read_key() override;
    bool key_waiting() override;
    bool read_line(std::string& line, std::size_t max_chars) override;
    void discard_typeahead() override { ++discards_; }

    bool empty() const { return queue_.empty(); }
    int polls() const { return polls_; }
    int discards() const { return discards_; }

private:
    struct Key {
        int code;
        int polls_before;
    };
    std::deque<Key> queue_;
    int polls_ = 0;
    int discards_ = 0;
};

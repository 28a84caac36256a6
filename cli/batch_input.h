// SPDX-License-Identifier: GPL-2.0-or-later
// The input of a run with actions. BatchInput holds the keys of --keys and
// nothing else: no key is ever waiting, so a download or an upload script
// runs to its end, and a dialog that asked for a line would find the end of
// the input (the actions give every answer, so none asks). InputSwitch
// forwards to one input and later to another: after the actions,
// --interactive hands the session the console.
#pragma once
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/line_input.h"

class BatchInput : public Keyboard, public LineInput {
public:
    void queue(std::string_view keys)
    {
        for (char c : keys)
            keys_.push_back(static_cast<unsigned char>(c));
    }
    bool empty() const { return keys_.empty(); }

    int read_key() override
    {
        if (keys_.empty())
            return kKeyEnd;
        const int key = keys_.front();
        keys_.pop_front();
        return key;
    }
    bool key_waiting() override { return false; }
    bool read_line(std::string& /*line*/, std::size_t /*max_chars*/, Typeahead /*after*/) override { return false; }

private:
    std::deque<int> keys_;
};

class InputSwitch : public Keyboard, public LineInput {
public:
    InputSwitch(Keyboard& keys, LineInput& lines) : keys_(&keys), lines_(&lines) {}
    void use(Keyboard& keys, LineInput& lines)
    {
        keys_ = &keys;
        lines_ = &lines;
    }

    int read_key() override { return keys_->read_key(); }
    bool key_waiting() override { return keys_->key_waiting(); }
    bool read_line(std::string& line, std::size_t max_chars, Typeahead after) override
    {
        return lines_->read_line(line, max_chars, after);
    }

private:
    Keyboard* keys_;
    LineInput* lines_;
};

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/scripted_console.h"

// Keeps the script as one queue of keys, the first key of each burst marked and carrying the
// burst's delay. arrive() counts the front burst into arrived_ once the one before is used up, and
// take() removes one key from it. read_key() and read_line() both draw through take(), while
// key_waiting() only looks and counts down delays.
void ScriptedConsole::type(std::string_view keys, int polls_before)
{
    bool first = true;
    for (const char c : keys) {
        queue_.push_back({static_cast<unsigned char>(c), polls_before, first});
        polls_before = 0;
        first = false;
    }
}

void ScriptedConsole::press(int scan_code, int polls_before)
{
    queue_.push_back({0, polls_before, true});
    queue_.push_back({scan_code, 0, false});
}

void ScriptedConsole::line(std::string_view text) { type(std::string(text) + "\n"); }

void ScriptedConsole::answers(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
        type(text.substr(0, n));
        text.remove_prefix(n);
    }
}

// The next burst reaches the terminal once the last one is read.
void ScriptedConsole::arrive()
{
    if (arrived_ > 0 || queue_.empty())
        return;
    std::size_t n = 1;
    while (n < queue_.size() && !queue_[n].starts_burst)
        ++n;
    arrived_ = n;
}

int ScriptedConsole::take()
{
    // The queue must not be empty here; arrive() then leaves arrived_ at 1 or more, so the
    // decrement cannot pass zero.
    arrive();
    const int code = queue_.front().code;
    queue_.pop_front();
    --arrived_;
    return code;
}

int ScriptedConsole::read_key()
{
    // A read does not wait out polls_before: a delayed burst is taken at once.
    if (queue_.empty())
        return kKeyEnd;
    return take();
}

bool ScriptedConsole::key_waiting()
{
    ++polls_;
    if (arrived_ > 0)
        return true;
    if (queue_.empty())
        return false;
    // With polls_before 2, two polls say no and the third says yes.
    if (queue_.front().polls_before > 0) {
        --queue_.front().polls_before;
        return false;
    }
    arrive();
    return true;
}

bool ScriptedConsole::read_line(std::string& line, std::size_t max_chars, Typeahead after)
{
    line.clear();
    if (queue_.empty())
        return false;
    bool ended = false;
    while (!queue_.empty() && !ended) {
        const char c = static_cast<char>(take());
        ended = c == '\n';
        // Characters past max_chars, the line feed included, are read but dropped.
        if (line.size() < max_chars)
            line += c;
    }
    if (after == Typeahead::Discard) {
        // Only the rest of the current burst goes; later bursts stay queued.
        for (; arrived_ > 0; --arrived_) {
            discarded_ += static_cast<char>(queue_.front().code);
            queue_.pop_front();
        }
    }
    return true;
}

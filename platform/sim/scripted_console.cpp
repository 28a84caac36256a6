#include "platform/sim/scripted_console.h"

void ScriptedConsole::type(std::string_view keys, int polls_before)
{
    for (const char c : keys) {
        queue_.push_back({static_cast<unsigned char>(c), polls_before});
        polls_before = 0;
    }
}

void ScriptedConsole::press(int scan_code, int polls_before)
{
    queue_.push_back({0, polls_before});
    queue_.push_back({scan_code, 0});
}

int ScriptedConsole::read_key()
{
    if (queue_.empty())
        return kKeyEnd;
    const int code = queue_.front().code;
    queue_.pop_front();
    return code;
}

bool ScriptedConsole::key_waiting()
{
    ++polls_;
    if (queue_.empty())
        return false;
    if (queue_.front().polls_before > 0) {
        --queue_.front().polls_before;
        return false;
    }
    return true;
}

bool ScriptedConsole::read_line(std::string& line, std::size_t max_chars)
{
    line.clear();
    if (queue_.empty())
        return false;
    bool ended = false;
    while (!queue_.empty() && !ended) {
        const char c = static_cast<char>(queue_.front().code);
        queue_.pop_front();
        ended = c == '\n';
        if (line.size() < max_chars)
            line += c;
    }
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux_console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

LinuxConsole::LinuxConsole(TerminalGuard& terminal, std::FILE* echo) : terminal_(terminal), echo_(echo)
{
    terminal_.set_mode(TermMode::Keys);
}

LinuxConsole::Fill LinuxConsole::fill(int timeout_ms)
{
    if (at_end_)
        return Fill::End;
    pollfd p{terminal_.fd(), POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Fill::Nothing;
    char buf[256];
    const ssize_t n = read(terminal_.fd(), buf, sizeof buf);
    if (n > 0) {
        decoder_.push({buf, static_cast<std::size_t>(n)});
        return Fill::Got;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return Fill::Nothing;
    // End of the input, or a hang-up. Ctrl-D on a terminal's line only ends
    // that line's reading.
    if (!(n == 0 && terminal_.is_tty() && terminal_.mode() == TermMode::Lines))
        at_end_ = true;
    return Fill::End;
}

int LinuxConsole::read_key()
{
    std::fflush(echo_);
    for (;;) {
        drop_lf_after_cr();
        const int key = decoder_.next();
        if (key != kNoKey)
            return key;
        if (decoder_.unfinished()) {
            if (fill(kEscapeWaitMs) != Fill::Got) {
                const int settled = decoder_.next(true);
                if (settled != kNoKey)
                    return settled;
            }
            continue;
        }
        if (fill(-1) == Fill::End)
            return kKeyEnd;
    }
}

bool LinuxConsole::key_waiting()
{
    if (!terminal_.is_tty())
        return false;  // a script's bytes are typed ahead, not pressed now
    if (decoder_.holds_key())
        return true;
    return fill(0) == Fill::Got && decoder_.holds_key();
}

std::string LinuxConsole::typed_before_line(bool& ended, bool& cut)
{
    Fill got = Fill::Nothing;
    while ((got = fill(0)) == Fill::Got) {
    }
    cut = got == Fill::End;  // a Ctrl-D typed just after the switch, or the end of the input
    KeyDecoder typed;
    typed.push(decoder_.take_bytes());
    std::string text;
    for (int key = 0; !ended && (key = typed.next(true)) != kNoKey;) {
        if (key == 0)
            typed.next(true);  // a function or cursor key means nothing in a line
        else if (key == 0x0D)
            ended = true;
        else if (key == 0x08) {
            if (!text.empty())
                text.pop_back();
        } else if (key >= 0x20 || key == '\t')
            text += static_cast<char>(key);
    }
    if (ended) {
        text += '\n';
        decoder_.push(typed.take_bytes());  // typed ahead: for the next read
    }
    std::fputs(text.c_str(), echo_);
    std::fflush(echo_);
    return text;
}

void LinuxConsole::drop_lf_after_cr()
{
    if (!after_cr_ || decoder_.peek_byte() < 0)
        return;
    after_cr_ = false;
    if (decoder_.peek_byte() == '\n')
        decoder_.take_byte();
}

int LinuxConsole::next_line_byte()
{
    for (;;) {
        drop_lf_after_cr();
        const int c = decoder_.take_byte();
        if (c >= 0)
            return c;
        if (fill(-1) == Fill::End)
            return -1;
    }
}

bool LinuxConsole::read_line(std::string& line, std::size_t max_chars, Typeahead after)
{
    line.clear();
    std::fflush(echo_);
    bool ended = false;
    bool cut = false;
    if (terminal_.is_tty()) {
        // Switch first, then take what came in key mode: the terminal hands it
        // on unechoed after the switch, while anything typed later is a line of
        // its own. Taken the other way round, keys typed between the two would
        // be held back without their Enter and the answer would never end.
        terminal_.set_mode(TermMode::Lines);
        line = typed_before_line(ended, cut);
    }
    bool any = !line.empty();
    if (line.size() > max_chars)
        line.resize(max_chars);
    while (!ended && !cut) {
        const int c = next_line_byte();
        if (c < 0)
            break;
        any = true;
        ended = c == '\n' || c == '\r';
        after_cr_ = c == '\r';
        if (line.size() < max_chars)
            line += ended ? '\n' : static_cast<char>(c);
    }
    terminal_.set_mode(TermMode::Keys);
    if (after == Typeahead::Discard)
        discard_typeahead();
    return any;
}

void LinuxConsole::discard_typeahead()
{
    if (!terminal_.is_tty())
        return;
    tcflush(terminal_.fd(), TCIFLUSH);
    decoder_.clear();
    after_cr_ = false;
}

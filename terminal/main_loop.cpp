// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/main_loop.h"

#include "link/control_lines.h"
#include "link/port_choice.h"
#include "link/transmitter.h"
#include "terminal/download.h"
#include "terminal/upload.h"

namespace {
void end_of_file(Session& s)
{
    s.loop.read_error = std::ferror(s.loop.in_file) != 0;
    std::fclose(s.loop.in_file);
    s.loop.in_file = nullptr;
    if (s.loop.upload_pending) {
        report_end_byte(s);
        upload_completion(s);
    } else {
        std::fprintf(s.con.out, "\nDownload done.\n\n");
        report_end_byte(s);
    }
}

// Acts on the scan code that followed the extended-key prefix. Returns the
// character to send, or 0 when the key was a command.
int extended_key(Session& s, int scan)
{
    switch (scan) {
    case scan::F1: f1_pulse(s.port); return 0;
    case scan::F2: f2_pulse(s.port); return 0;
    case scan::F3: download_dialog(s); return 0;
    case scan::F4: upload_start(s); return 0;
    case scan::Delete: return '_';
    case scan::Left: return 0x02;
    default: return scan;  // sent as if it were a character code
    }
}
}  // namespace

Turn main_loop_turn(Session& s)
{
    int ch = 0;
    if (s.loop.in_file != nullptr) {
        ch = get_fchr(s);
        if (ch == 0) {
            end_of_file(s);
            return Turn::Again;
        }
        if (!apply_markers(ch, s.loop.tur_mode, s.tx.fast_countdown))
            return Turn::Again;  // a TUR marker: not sent
    } else {
        ch = s.con.keys.read_key();
        if (ch == kKeyEnd)
            return Turn::EndOfInput;
        s.loop.tur_mode = false;
    }
    if (ch == 0) {
        s.loop.ext_key_pending = true;
        return Turn::Again;
    }
    if (s.loop.ext_key_pending) {
        s.loop.ext_key_pending = false;
        ch = extended_key(s, ch);
        if (ch == 0)
            return Turn::Again;
    }
    play(s, ch, s.loop.in_file != nullptr);
    return Turn::Again;
}

void play(Session& s, int ch, bool from_file)
{
    send_char(s.port, s.tx, echo_stream(s), from_file, s.file_kind, ch, s.con.out_style);
    s.loop.last_typed = wire_code(ch);
    ++s.loop.typed;
    s.loop.typed_lines += s.loop.last_typed == '\r';
}

void end_line(Session& s, bool from_file)
{
    if (s.loop.last_typed != '\r')
        play(s, '\r', from_file);
}

int run_turns_while(Session& s, const std::function<bool()>& more)
{
    while (more()) {
        const Turn turn = main_loop_turn(s);
        if (const Error lost = port_lost(s.port, s.con.out); lost.failed()) {
            report_fatal(s.con.out, lost);
            return 1;
        }
        switch (turn) {
        case Turn::Again: break;
        case Turn::EndOfInput: return 0;
        }
    }
    return 0;
}

int run_main_loop(Session& s)
{
    return run_turns_while(s, [] { return true; });
}

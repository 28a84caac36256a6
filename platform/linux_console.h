// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux console as keyboard and line input, on the descriptor of a
// TerminalGuard (standard input in the program).
//
// Keys: the terminal is in the guard's Keys mode from construction on. Bytes
// are read as they come (a blocking poll and read: waiting costs nothing) and
// turned into PC keys by a KeyDecoder; when the bytes so far end in an Escape
// or an unfinished sequence, up to kEscapeWaitMs more is waited for before
// deciding. key_waiting() takes in what has arrived without blocking and
// consumes no key.
//
// Lines: read_line() switches to Lines mode for the one line and back to Keys
// after it. Whatever was already taken in as keys (a key pressed while a
// file was being sent) begins the line and is echoed by the program; the
// rest of the line comes from the terminal, echoed and edited there. What
// was typed after the line's Enter waits for the next read, unless the
// answer asks for Typeahead::Discard: then it goes, as discard_typeahead()
// does.
//
// Not a terminal (a pipe or a file): keys are its bytes, decoded the same
// way, and lines are read from the same bytes. A line ends at CR, at LF or
// at CR LF, as Enter does on a terminal: the LF of a CR LF belongs to the
// line before it, never to the next line or key. The bytes are all typed
// ahead: key_waiting() never reports a key, so a download or an upload
// script is sent whole before the next byte is read, and only the rest of a
// line is ever discarded, so every line of a script is read in turn. At the
// end of the input read_key() returns kKeyEnd.
#pragma once
#include <cstdio>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/line_input.h"
#include "platform/terminal_guard.h"

class LinuxConsole : public Keyboard, public LineInput {
public:
    static constexpr int kEscapeWaitMs = 50;

    // echo: where a line's already typed beginning is shown (standard
    // output); it is also flushed before every wait for input.
    LinuxConsole(TerminalGuard& terminal, std::FILE* echo);

    int read_key() override;
    bool key_waiting() override;
    bool read_line(std::string& line, std::size_t max_chars, Typeahead after) override;
    // On a terminal, throws away everything typed and not yet read.
    void discard_typeahead();

private:
    enum class Fill { Got, Nothing, End };
    // Waits up to timeout_ms (-1: as long as it takes) and reads what came.
    Fill fill(int timeout_ms);
    // The beginning of a line typed while keys were read; sets `ended` when
    // Enter was among it, and leaves what followed it to be read next; sets
    // `cut` when the line ended without it (Ctrl-D) or the input ended.
    std::string typed_before_line(bool& ended, bool& cut);
    int next_line_byte();
    // Drops the LF of a CR LF line end once the byte after the CR is in.
    void drop_lf_after_cr();

    TerminalGuard& terminal_;
    std::FILE* echo_;
    KeyDecoder decoder_;
    bool at_end_ = false;    // the input has ended for good
    bool after_cr_ = false;  // the last line ended at a CR
};

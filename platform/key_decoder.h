// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the bytes a terminal sends into the keys of a PC keyboard: an
// ordinary key is its code 1..255, a function or cursor key is 0 followed by
// its PC scan code.
//
// Bytes are pushed in as they are read and keys taken out one at a time, so
// one read may hold several keys and a sequence may arrive in pieces. The
// escape sequences of xterm (both cursor-key modes, with or without
// modifiers), VT220, the Linux console, rxvt and tmux/screen are known; any
// other well-formed sequence is dropped whole, never delivered as text.
//
// An Escape that ends the bytes so far may be the start of a sequence: next()
// then reports kNoKey until more bytes come or the caller, after waiting a
// little, asks again with `settled`, which makes a lone Escape the Escape key
// (0x1B) and drops an unfinished sequence.
//
// Enter (0x0D or 0x0A) is 0x0D and Backspace (0x7F or 0x08) is 0x08, as on the
// PC. A byte 0 (Ctrl-@) is what the PC makes of that key: 0, then 3.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/scan_codes.h"

constexpr int kNoKey = -2;  // the bytes queued hold no whole key yet

class KeyDecoder {
public:
    void push(std::string_view bytes) { bytes_.append(bytes); }

    // The next key (0..255), or kNoKey when none is whole yet.
    int next(bool settled = false);

    // True when a key is ready or may be on its way (an Escape or an
    // unfinished sequence). Unknown sequences at the front are dropped first.
    bool holds_key();

    // Bytes are queued that next() could not turn into a key without more
    // bytes or `settled`.
    bool unfinished() const { return scan_ < 0 && !bytes_.empty(); }

    // The raw bytes not yet decoded, handed over (for line input): all of
    // them, or the first one (-1 when there is none).
    std::string take_bytes();
    int take_byte();
    // The first raw byte, left queued (-1 when there is none).
    int peek_byte() const { return bytes_.empty() ? -1 : static_cast<unsigned char>(bytes_[0]); }

    void clear();

private:
    struct Step {
        std::size_t used;  // bytes taken from the front
        int key;           // ordinary key code, or kNoKey
        int scan;          // scan code of an extended key, or -1
    };
    Step decode(bool settled) const;

    std::string bytes_;
    int scan_ = -1;  // scan code to deliver after the 0 just delivered
};

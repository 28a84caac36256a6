// SPDX-License-Identifier: GPL-2.0-or-later
// Keystrokes to the device: a 7-bit code on D0-D6, a strobe on D7.
//
// One character on the data lines, in time order:
//   set-up  c          one change
//   strobe  c | 0x80   char_dly
//   hold    c          char_dly x hold_units from a file,
//                      char_dly from the keyboard
// char_dly is CHAR_DLY (1 ms, dly writes on the PC's port), or
// FAST_CHAR_DLY (10 us, ten writes) once fast mode is reached.
// The echo goes out between set-up and strobe, flushed as one short write;
// how it shows control codes changes nothing on the wire.
#pragma once
#include <cstdint>
#include <cstdio>

#include "link/file_kind.h"
#include "link/port.h"
#include "platform/shown_text.h"

struct Transmitter {
    Nanos char_dly{0};
    int hold_units = 0;
    // TUR fast mode: 0 off, 2..10 counting down, 1 fast. Survives from file
    // to file and into typed keys; only the TUR markers set it.
    int fast_countdown = 0;
};

// The code ch (1..255) goes out as: a-z upper-cased, then bit 7 cleared
// (0xE1 goes out as 0x61, 0x8D as a carriage return).
constexpr std::uint8_t wire_code(int ch)
{
    if (ch >= 'a' && ch <= 'z')
        ch -= 0x20;
    return static_cast<std::uint8_t>(ch & 0x7F);
}

// The strobe length and the hold units of code c from a file, counting
// fast_countdown down as the character goes out.
struct CharTiming {
    Nanos char_dly{0};
    int hold_units = 0;
};
CharTiming char_timing(std::uint8_t c, FileKind file_kind, int& fast_countdown);

// Plays ch (1..255) to the device and echoes it on `echo` (none when null)
// in echo_style (platform/shown_text.h: control codes visible on a
// terminal). file_open tells whether the character comes from an input file
// (the long hold).
void send_char(Port& port, Transmitter& tx, std::FILE* echo, bool file_open, FileKind file_kind, int ch,
               TextStyle echo_style = TextStyle::raw);

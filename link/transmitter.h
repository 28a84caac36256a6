// SPDX-License-Identifier: GPL-2.0-or-later
// Keystrokes to the device: a 7-bit code on D0-D6, a strobe on D7.
//
// One character on the data register, in time order:
//   set-up  c          one write
//   strobe  c | 0x80   char_dly writes
//   hold    c          char_dly x hold_units writes from a file,
//                      char_dly writes from the keyboard
// char_dly is dly (about 1 ms), or 10 writes once fast mode is reached.
// The echo goes out between set-up and strobe, flushed as one short write;
// how it shows control codes changes nothing on the wire.
#pragma once
#include <cstdint>
#include <cstdio>

#include "link/file_kind.h"
#include "link/port.h"
#include "platform/shown_text.h"

struct Transmitter {
    std::int32_t char_dly = 0;
    int hold_units = 0;
    // TUR fast mode: 0 off, 2..10 counting down, 1 fast. Survives from file
    // to file and into typed keys; only the TUR markers set it.
    int fast_countdown = 0;
};

// Plays ch (1..255) to the device and echoes it on `echo` (none when null)
// in echo_style (platform/shown_text.h: control codes visible on a
// terminal). file_open tells whether the character comes from an input file
// (the long hold).
void send_char(Port& port, Transmitter& tx, std::FILE* echo, bool file_open, FileKind file_kind, int ch,
               TextStyle echo_style = TextStyle::raw);

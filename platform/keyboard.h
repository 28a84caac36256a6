// SPDX-License-Identifier: GPL-2.0-or-later
// The console keyboard as the PC delivered it: an ordinary key is its code
// 1..255; a function or cursor key is 0 followed by its scan code on the next
// read. key_waiting() consumes nothing.
#pragma once

constexpr int kKeyEnd = -1;  // no more input will ever come (standard input closed)

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Waits for a key; returns 0..255 or kKeyEnd.
    virtual int read_key() = 0;
    virtual bool key_waiting() = 0;
};

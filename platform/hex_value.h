// SPDX-License-Identifier: GPL-2.0-or-later
// The value of one hexadecimal digit, in either case, as the port argument,
// the range answers, the command line, images and the device monitor read them.
#pragma once

// 0..15, or -1 when c is no hex digit.
constexpr int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

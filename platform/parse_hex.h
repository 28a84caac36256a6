// SPDX-License-Identifier: GPL-2.0-or-later
// Hexadecimal numbers as scanf's "%x" reads them: blanks, a sign, an
// optional 0x, the digits; a number too large for unsigned long reads as
// ULONG_MAX, as strtoul gives it. The port argument and the range dialog
// read their numbers this way.
#pragma once

// False when no hex digit was found.
bool parse_hex(const char* text, unsigned long& value);

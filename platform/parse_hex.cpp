// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/parse_hex.h"

#include <cctype>
#include <climits>

#include "platform/hex_value.h"

bool parse_hex(const char* text, unsigned long& value)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0)
        p += 2;
    if (hex_value(*p) < 0)
        return false;
    // Too many digits read as the largest value, sign or not, as strtoul
    // gives it.
    unsigned long n = 0;
    bool too_large = false;
    for (; hex_value(*p) >= 0; ++p) {
        const auto d = static_cast<unsigned long>(hex_value(*p));
        too_large = too_large || n > (ULONG_MAX - d) / 16;
        n = n * 16 + d;
    }
    if (too_large)
        value = ULONG_MAX;
    else
        value = negative ? 0UL - n : n;
    return true;
}

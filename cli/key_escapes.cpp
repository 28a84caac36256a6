// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/key_escapes.h"

#include <cerrno>
#include <utility>

#include "platform/hex_value.h"

namespace {
// Turns the TEXT of --keys into the bytes to be typed, in one pass from left to right. A plain
// character is copied once its eighth bit is found clear; a backslash makes the loop take the next
// character as well, and two hex digits after an x. The first fault ends the pass with an EINVAL
// error that carries the reason. The output string then still holds what was decoded before the
// fault, so it counts only on success.
Error bad_escape(std::string why) { return Error(EINVAL, std::move(why)); }

// A byte of TEXT itself, outside an escape: the device takes 7-bit
// characters, and the transmitter would drop the eighth bit of any other.
Error is_seven_bit(char c)
{
    // Where char is signed, 0xC3 is negative and would pass the comparison below without this
    // cast. Its two halves, 12 and 3, index the digits C and 3.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x7F)
        return {};
    constexpr char kDigits[] = "0123456789ABCDEF";
    return bad_escape(std::string("the byte ") + kDigits[u >> 4] + kDigits[u & 0x0F] +
                      " is not ASCII: the device takes 7-bit characters (\\x01 to \\x7F)");
}
}  // namespace

Error decode_keys(const std::string& text, std::string& keys)
{
    keys.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            if (Error e = is_seven_bit(text[i]); e.failed())
                return e;
            keys += text[i];
            continue;
        }
        if (++i == text.size())
            return bad_escape("a lone \\ at the end (write \\\\ for a backslash)");
        switch (text[i]) {
        case 'r': keys += '\r'; break;
        case 'n': keys += '\n'; break;
        case 't': keys += '\t'; break;
        case 'e': keys += '\x1b'; break;
        case '\\': keys += '\\'; break;
        case 'x': {
            // Here i stands on the x, so the length is tested before the two digits are looked at.
            if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0)
                return bad_escape("\\x needs two hex digits");
            const int code = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
            if (code == 0)
                return bad_escape("\\x00 cannot be sent as a key");
            if (code > 0x7F)
                return bad_escape("\\x" + text.substr(i + 1, 2) + " is above 7F: the device takes 7-bit characters");
            keys += static_cast<char>(code);
            i += 2;
            break;
        }
        default: return bad_escape(std::string("unknown escape \\") + text[i] + " (known: \\r \\n \\t \\e \\\\ \\xHH)");
        }
    }
    return {};
}

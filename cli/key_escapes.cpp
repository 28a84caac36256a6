// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/key_escapes.h"

#include "platform/hex_value.h"

namespace {
// A byte of TEXT itself, outside an escape: the device takes 7-bit
// characters, and the transmitter would drop the eighth bit of any other.
bool is_seven_bit(char c, std::string& why)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x7F)
        return true;
    constexpr char kDigits[] = "0123456789ABCDEF";
    why = std::string("the byte ") + kDigits[u >> 4] + kDigits[u & 0x0F] +
          " is not ASCII: the device takes 7-bit characters (\\x01 to \\x7F)";
    return false;
}
}  // namespace

bool decode_keys(const std::string& text, std::string& keys, std::string& why)
{
    keys.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            if (!is_seven_bit(text[i], why))
                return false;
            keys += text[i];
            continue;
        }
        if (++i == text.size()) {
            why = "a lone \\ at the end (write \\\\ for a backslash)";
            return false;
        }
        switch (text[i]) {
        case 'r': keys += '\r'; break;
        case 'n': keys += '\n'; break;
        case 't': keys += '\t'; break;
        case 'e': keys += '\x1b'; break;
        case '\\': keys += '\\'; break;
        case 'x': {
            if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
                why = "\\x needs two hex digits";
                return false;
            }
            const int code = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
            if (code == 0) {
                why = "\\x00 cannot be sent as a key";
                return false;
            }
            if (code > 0x7F) {
                why = "\\x" + text.substr(i + 1, 2) + " is above 7F: the device takes 7-bit characters";
                return false;
            }
            keys += static_cast<char>(code);
            i += 2;
            break;
        }
        default:
            why = std::string("unknown escape \\") + text[i] + " (known: \\r \\n \\t \\e \\\\ \\xHH)";
            return false;
        }
    }
    return true;
}

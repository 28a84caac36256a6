// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/hex_dump.h"

#include <algorithm>

namespace {
constexpr std::size_t kRow = 16;

std::string row_text(std::uint32_t address, const std::uint8_t* bytes, std::size_t count)
{
    char field[16];
    std::snprintf(field, sizeof field, "%08x ", static_cast<unsigned>(address));
    std::string row = field;
    std::string shown;
    for (std::size_t i = 0; i < kRow; ++i) {
        if (i % 8 == 0)
            row += ' ';
        if (i < count) {
            std::snprintf(field, sizeof field, "%02x ", static_cast<unsigned>(bytes[i]));
            row += field;
            shown += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
        } else {
            row += "   ";
        }
    }
    return row + " |" + shown + "|\n";
}
}  // namespace

std::string hex_dump_text(std::uint32_t first, const std::uint8_t* bytes, std::size_t length)
{
    std::string text;
    for (std::size_t done = 0; done < length; done += kRow)
        text += row_text(static_cast<std::uint32_t>(first + done), bytes + done, std::min(kRow, length - done));
    char end[16];
    std::snprintf(end, sizeof end, "%08x\n", static_cast<unsigned>(first + length));
    return text + end;
}

bool write_hex_dump(std::FILE* out, std::uint32_t first, const std::uint8_t* bytes, std::size_t length)
{
    const std::string text = hex_dump_text(first, bytes, length);
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/record_lines.h"

#include <algorithm>
#include <cstdio>

#include "link/hex_value.h"

std::vector<RecordLine> record_lines(std::string_view text)
{
    std::vector<RecordLine> lines;
    unsigned number = 1;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start && text[end - 1] == '\r' && end < text.size())
            --end;
        lines.push_back(RecordLine{number++, text.substr(start, end - start)});
        start = next;
    }
    return lines;
}

std::optional<std::vector<std::uint8_t>> record_bytes(std::string_view digits)
{
    if (digits.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_value(digits[i]);
        const int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

bool store_record(Image& image, std::uint32_t address, const std::uint8_t* bytes, std::size_t count,
                  std::string& what)
{
    if (address + count > kAddressSpace) {
        const auto above = std::max<std::uint64_t>(address, kAddressSpace);
        char text[80];
        std::snprintf(text, sizeof text, "a byte at %llX, above FFFF", static_cast<unsigned long long>(above));
        what = text;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        image.bytes[address + i] = bytes[i];
        image.covered[address + i] = true;
    }
    return true;
}

bool holds_bytes(const Image& image)
{
    return std::find(image.covered.begin(), image.covered.end(), true) != image.covered.end();
}

std::string hex2(unsigned byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%.2X", byte & 0xFF);
    return text;
}

std::string quoted_record(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string out(1, '"');
    out.append(text.substr(0, kShown));
    if (text.size() > kShown)
        out += "...";
    out += '"';
    return out;
}

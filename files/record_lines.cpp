// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/record_lines.h"

#include <algorithm>
#include <cstdio>

#include "platform/hex_value.h"

std::optional<RecordLine> RecordLines::next()
{
    if (pos_ >= text_.size())
        return std::nullopt;
    const std::size_t start = pos_;
    std::size_t end = text_.find('\n', start);
    if (end == std::string_view::npos) {
        end = text_.size();
        pos_ = end;
    } else {
        pos_ = end + 1;
        if (end > start && text_[end - 1] == '\r')
            --end;
    }
    return RecordLine{++number_, text_.substr(start, end - start)};
}

std::optional<RecordBytes> record_bytes(std::string_view digits)
{
    if (digits.size() % 2 != 0)
        return std::nullopt;
    RecordBytes bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hex_value(digits[i]);
        const int low = hex_value(digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (bytes.size_ < bytes.held_.size())
            bytes.held_[bytes.size_] = static_cast<std::uint8_t>(high * 16 + low);
        ++bytes.size_;
    }
    return bytes;
}

bool store_record(Image& image, std::uint32_t address, const std::uint8_t* bytes, std::size_t count, std::string& what)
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

std::optional<std::string> after_the_end(std::string_view line)
{
    if (line.find_first_not_of('\x1A') == std::string_view::npos)
        return std::nullopt;
    return std::string("a record after the end record");
}

std::string hex2(unsigned byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%.2X", byte & 0xFF);
    return text;
}

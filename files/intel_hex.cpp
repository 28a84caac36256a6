// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/intel_hex.h"

#include <algorithm>
#include <numeric>

#include "files/record_lines.h"

namespace {
constexpr std::size_t kFrame = 5;  // length, offset (2), type, checksum
constexpr std::size_t kPerRecord = 16;

enum RecordType : std::uint8_t { kData = 0, kEnd = 1, kSegment = 2, kStartSegment = 3, kLinear = 4, kStartLinear = 5 };

struct IntelReader {
    Image& image;
    std::uint32_t base = 0;
    bool ended = false;

    // One non-empty line; what is wrong with it, or nothing.
    std::optional<std::string> take(std::string_view line)
    {
        if (ended)
            return after_the_end(line);
        if (line.front() != ':')
            return "not an Intel HEX record: " + quoted_line(line);
        const auto b = record_bytes(line.substr(1));
        if (!b)
            return "not pairs of hex digits after \":\": " + quoted_line(line);
        if (b->size() < kFrame)
            return "too short for a record: " + quoted_line(line);
        const std::size_t length = (*b)[0];
        if (b->size() != length + kFrame)
            return "the length " + hex2(static_cast<unsigned>(length)) + " does not match the " +
                   std::to_string(b->size() - kFrame) + " data bytes of the record";
        const unsigned sum = std::accumulate(b->begin(), b->end() - 1, 0u);
        const unsigned want = (0x100 - (sum & 0xFF)) & 0xFF;
        if (b->back() != want)
            return "bad checksum " + hex2(b->back()) + ", the record's bytes give " + hex2(want);
        return apply(*b);
    }

    std::optional<std::string> apply(const RecordBytes& b)
    {
        const std::uint8_t type = b[3];
        const std::size_t length = b[0];
        const std::uint8_t* data = b.begin() + 4;
        const auto word = [&] { return static_cast<std::uint32_t>(data[0] << 8 | data[1]); };
        switch (type) {
        case kData: {
            std::string what;
            if (!store_record(image, base + static_cast<std::uint32_t>(b[1] << 8 | b[2]), data, length, what))
                return what;
            return std::nullopt;
        }
        case kEnd:
            if (length != 0)
                return std::string("an end record (01) with data");
            ended = true;
            return std::nullopt;
        case kSegment:
        case kLinear:
            if (length != 2)
                return "a record of type " + hex2(type) + " needs 2 data bytes, not " + std::to_string(length);
            base = type == kSegment ? word() << 4 : word() << 16;
            return std::nullopt;
        case kStartSegment:
        case kStartLinear:
            if (length != 4)
                return "a record of type " + hex2(type) + " needs 4 data bytes, not " + std::to_string(length);
            return std::nullopt;
        default: return "record type " + hex2(type) + ", not one of 00 to 05";
        }
    }
};

void add_record(std::string& out, std::uint8_t type, std::uint16_t offset, const std::uint8_t* data, std::size_t length)
{
    unsigned sum = static_cast<unsigned>(length) + (offset >> 8) + (offset & 0xFF) + type;
    out += ':' + hex2(static_cast<unsigned>(length)) + hex2(offset >> 8) + hex2(offset & 0xFF) + hex2(type);
    for (std::size_t i = 0; i < length; ++i) {
        out += hex2(data[i]);
        sum += data[i];
    }
    out += hex2((0x100 - (sum & 0xFF)) & 0xFF) + '\n';
}
}  // namespace

bool read_intel_hex(std::string_view text, Image& image, ImageError& error)
{
    IntelReader reader{image};
    return read_records(text, image, error, [&](std::string_view line) { return reader.take(line); });
}

std::string intel_hex_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; i += kPerRecord)
        add_record(out, kData, static_cast<std::uint16_t>(first + i), bytes + i, std::min(kPerRecord, length - i));
    add_record(out, kEnd, 0, nullptr, 0);
    return out;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/srecord.h"

#include <algorithm>
#include <numeric>

#include "files/record_lines.h"

namespace {
// Reads S-record text into an image and writes bytes out as S-records. For reading, one
// SRecordReader sees every non-empty line in order: take checks form, count and checksum, then
// apply acts on the type, and a returned string is the complaint that stops the reading. The
// reader must last for the whole text, because the number of data records and the end mark carry
// over from line to line. Writing gives a header, data records with 16-bit addresses and an end
// record.
constexpr std::size_t kPerRecord = 16;
constexpr char kHeader[] = "lpterm";

// The bytes of the address of each type; 0 for S4, which is not used.
constexpr std::size_t kAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

struct SRecordReader {
    Image& image;
    std::uint32_t data_records = 0;
    bool ended = false;

    std::optional<std::string> take(std::string_view line)
    {
        if (ended)
            return after_the_end(line);
        if (line.size() < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
            return "not an S-record: " + quoted_line(line);
        const int type = line[1] - '0';
        if (type == 4)
            return std::string("S4 is not a record type");
        const auto b = record_bytes(line.substr(2));
        if (!b)
            return "not pairs of hex digits after \"" + std::string(line.substr(0, 2)) + "\": " + quoted_line(line);
        if (b->empty() || b->size() != std::size_t{(*b)[0]} + 1)
            return "the count " + (b->empty() ? std::string("is missing") : hex2((*b)[0])) + ", but " +
                   std::to_string(b->empty() ? 0 : b->size() - 1) + " bytes follow it";
        const unsigned sum = std::accumulate(b->begin(), b->end() - 1, 0u);
        const unsigned want = ~sum & 0xFF;
        if (b->back() != want)
            return "bad checksum " + hex2(b->back()) + ", the record's bytes give " + hex2(want);
        const std::size_t address_bytes = kAddressBytes[type];
        if (b->size() < 2 + address_bytes)
            return "too short for the address of an S" + std::to_string(type) + " record";
        std::uint32_t address = 0;
        for (std::size_t i = 0; i < address_bytes; ++i)
            address = address << 8 | (*b)[1 + i];
        const std::uint8_t* data = b->begin() + 1 + address_bytes;
        const std::size_t length = b->size() - 2 - address_bytes;
        return apply(type, address, data, length);
    }

    std::optional<std::string> apply(int type, std::uint32_t address, const std::uint8_t* data, std::size_t length)
    {
        const std::string name = "an S" + std::to_string(type) + " record";
        switch (type) {
        case 0: return std::nullopt;
        case 1:
        case 2:
        case 3: {
            // A data record counts even when it carries no data, as S5 and S6 compare against
            // records, not bytes.
            ++data_records;
            std::string what;
            if (!store_record(image, address, data, length, what))
                return what;
            return std::nullopt;
        }
        case 5:
        case 6:
            if (length != 0)
                return name + " with data";
            // In these types the address field holds a count, compared with the data records seen
            // so far.
            if (address != data_records)
                return name + " counts " + std::to_string(address) + " data records, there are " +
                       std::to_string(data_records) + " before it";
            return std::nullopt;
        // Types 7, 8 and 9 end the file; take has already turned S4 away. Their address is not
        // used.
        default:
            if (length != 0)
                return name + " with data";
            ended = true;
            return std::nullopt;
        }
    }
};

void add_record(std::string& out, char type, std::uint16_t address, const std::uint8_t* data, std::size_t length)
{
    // Two address bytes, the data and the checksum: 16 data bytes give 19, written as 13. The
    // count has one byte, so `length` may be at most 252.
    const std::size_t count = 2 + length + 1;
    unsigned sum = static_cast<unsigned>(count) + (address >> 8) + (address & 0xFF);
    out += 'S';
    out += type;
    out += hex2(static_cast<unsigned>(count)) + hex2(address >> 8) + hex2(address & 0xFF);
    for (std::size_t i = 0; i < length; ++i) {
        out += hex2(data[i]);
        sum += data[i];
    }
    out += hex2(~sum & 0xFF) + '\n';
}
}  // namespace

bool read_srecord(std::string_view text, Image& image, ImageError& error)
{
    SRecordReader reader{image};
    return read_records(text, image, error, [&](std::string_view line) { return reader.take(line); });
}

std::string srecord_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length)
{
    std::string out;
    // The size less 1 leaves out the string's closing zero byte.
    add_record(out, '0', 0, reinterpret_cast<const std::uint8_t*>(kHeader), sizeof kHeader - 1);
    // The last record takes what is left: 20 bytes give records of 16 and 4. Addresses have 16
    // bits, so the range must end by FFFF or they start again at 0.
    for (std::size_t i = 0; i < length; i += kPerRecord)
        add_record(out, '1', static_cast<std::uint16_t>(first + i), bytes + i, std::min(kPerRecord, length - i));
    add_record(out, '9', 0, nullptr, 0);
    return out;
}

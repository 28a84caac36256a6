// SPDX-License-Identifier: GPL-2.0-or-later
// What the Intel HEX and S-record readers share: a file taken line by line
// (LF or CR LF ends a line, a last line may have no line end) and a record's
// hex digits taken as bytes. Digits may be of either case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/image_reader.h"

struct RecordLine {
    unsigned number = 0;  // 1-based
    std::string_view text;  // without its line end
};

std::vector<RecordLine> record_lines(std::string_view text);

// The bytes of an even number of hex digits; nothing for any other text.
std::optional<std::vector<std::uint8_t>> record_bytes(std::string_view digits);

// Stores bytes from address on; false, with what is wrong, when one would
// lie above FFFF.
bool store_record(Image& image, std::uint32_t address, const std::uint8_t* bytes, std::size_t count,
                  std::string& what);

// True when the image covers an address.
bool holds_bytes(const Image& image);

// Reads a record file: take(line) is given each line that is not empty and
// says what is wrong with it, if anything. False, with the line and what,
// at the first wrong line, or when the image ends up without bytes.
template <class Take>
bool read_records(std::string_view text, const Image& image, ImageError& error, Take take)
{
    for (const RecordLine& line : record_lines(text)) {
        if (line.text.empty())
            continue;
        if (std::optional<std::string> wrong = take(line.text)) {
            error = ImageError{line.number, *wrong};
            return false;
        }
    }
    if (!holds_bytes(image)) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    return true;
}

// Two hex digits, upper case.
std::string hex2(unsigned byte);

// text in double quotes, cut after 40 characters.
std::string quoted_record(std::string_view text);

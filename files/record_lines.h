// SPDX-License-Identifier: GPL-2.0-or-later
// What the Intel HEX and S-record readers share: a file taken one line at a
// time, as it is read (LF or CR LF ends a line, a last line may have no line
// end; a CR anywhere else stays in its line, where no record allows it), and
// a record's hex digits taken as bytes. Digits may be of either case.
//
// Nothing here grows with the file: a line is a view of the text, and a
// record's bytes fit in a fixed buffer, since its own length byte allows no
// more than that.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/image.h"
#include "platform/monitor_line.h"

struct RecordLine {
    unsigned number = 0;    // 1-based
    std::string_view text;  // without its line end
};

// The lines of a text, one by one.
class RecordLines {
public:
    explicit RecordLines(std::string_view text) : text_(text) {}
    // The next line, or nothing at the end of the text.
    std::optional<RecordLine> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned number_ = 0;
};

// The most bytes a record can hold: an Intel HEX record's length, offset,
// type, 255 data bytes and checksum.
constexpr std::size_t kMaxRecordBytes = 260;

// The bytes of a record's hex digits. size() counts them all; only the
// first kMaxRecordBytes are kept, so a record whose length byte disagrees
// with its size is refused on that before its bytes are read.
class RecordBytes {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return held_.data(); }
    const std::uint8_t* end() const { return held_.data() + (size_ < held_.size() ? size_ : held_.size()); }
    std::uint8_t operator[](std::size_t i) const { return held_[i]; }
    std::uint8_t back() const { return *(end() - 1); }

private:
    friend std::optional<RecordBytes> record_bytes(std::string_view digits);
    std::size_t size_ = 0;
    std::array<std::uint8_t, kMaxRecordBytes> held_{};
};

// The bytes of an even number of hex digits; nothing for any other text.
std::optional<RecordBytes> record_bytes(std::string_view digits);

// Stores bytes from address on; false, with what is wrong, when one would
// lie above FFFF.
bool store_record(Image& image, std::uint32_t address, const std::uint8_t* bytes, std::size_t count, std::string& what);

// True when the image covers an address.
bool holds_bytes(const Image& image);

// Reads a record file: take(line) is given each line that is not empty and
// says what is wrong with it, if anything. False, with the line and what,
// at the first wrong line, or when the image ends up without bytes.
template <class Take>
bool read_records(std::string_view text, const Image& image, ImageError& error, Take take)
{
    RecordLines lines(text);
    while (const std::optional<RecordLine> line = lines.next()) {
        if (line->text.empty())
            continue;
        if (std::optional<std::string> wrong = take(line->text)) {
            error = ImageError{line->number, *wrong};
            return false;
        }
    }
    if (!holds_bytes(image)) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    return true;
}

// A line after the end record: nothing is allowed there but the DOS
// end-of-file bytes (0x1A) that DOS and CP/M tools write after it. What is
// wrong with it, or nothing.
std::optional<std::string> after_the_end(std::string_view line);

// Two hex digits, upper case.
std::string hex2(unsigned byte);

// SPDX-License-Identifier: GPL-2.0-or-later
// Reading an image back: which bytes a file says the device's memory holds.
//
// A text image is read as the device's monitor reads it once a download has
// typed it in: the file goes through the download feed for its kind
// (link/download_feed.h), then each line the device would get through the
// monitor's grammar (platform/monitor_line.h). A line the monitor ignores,
// and anything the device would take differently from what the file seems
// to say, is an error naming the line: a data line before any address line,
// an upload request, a "$" that names no variable, a byte 0 (it ends a
// download), a character outside printable ASCII and tab. In a TUR file a
// line that is only the "X" that ends fast mode is ignored as meant. A last
// line without a line end counts as a line.
//
// As on the device, bytes past FFFF wrap to 0000, and a byte given twice
// ends up as the later one. A BIN image is raw bytes whose first byte
// belongs at a given address; it must not run past FFFF.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/file_kind.h"

constexpr std::size_t kAddressSpace = 0x10000;
constexpr std::size_t kMaxImageFile = 16u << 20;  // a larger file is refused unread

// The bytes an image gives, by address.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kAddressSpace);
    std::vector<bool> covered = std::vector<bool>(kAddressSpace);
};

// first..last, both included.
struct Span {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct ImageError {
    unsigned line = 0;  // 1-based line of the file; 0: the file as a whole
    std::string what;
};

// Fills image from text fed as a file of `kind` is fed. False, with the
// line and what is wrong there.
bool parse_apl_image(std::string_view text, const std::array<std::uint8_t, 16>& user_vars, Image& image,
                     ImageError& error, FileKind kind = KIND_APL);

// Fills image from raw bytes placed from first on.
bool parse_bin_image(std::string_view data, std::uint16_t first, Image& image, ImageError& error);

// The covered addresses as maximal runs, in address order.
std::vector<Span> covered_spans(const Image& image);

enum class ImageRead { Ok, CannotRead, NotImage };

// Reads the named file as a BIN image at *first when given, otherwise by
// its name (files/image_format.h): Intel HEX, S-records, or else a text
// image fed by its kind (the download's rule of the name's extension).
// Reports a failure on err, naming the file (and the line), with what the
// file holds shown by err's display rule; memory that runs out while the
// file is read is a file that cannot be read.
ImageRead read_image(const std::string& name, std::optional<std::uint16_t> first,
                     const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err);

// SPDX-License-Identifier: GPL-2.0-or-later
// Reading an image file: the file read whole, then parsed by its kind as a
// BIN image (files/bin_image.h), Intel HEX, S-records or a text image
// (files/text_image.h).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "files/image.h"

constexpr std::size_t kMaxImageFile = 16u << 20;  // a larger file is refused unread

enum class ImageRead { Ok, CannotRead, NotImage };

// Reads the named file as a BIN image at *first when given, otherwise by
// its name (files/image_format.h): Intel HEX, S-records, or else a text
// image fed by its kind (the download's rule of the name's extension).
// Reports a failure on err, naming the file (and the line), with what the
// file holds shown by err's display rule; memory that runs out while the
// file is read is a file that cannot be read.
ImageRead read_image(const std::string& name, std::optional<std::uint16_t> first,
                     const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err);

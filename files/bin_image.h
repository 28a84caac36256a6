// SPDX-License-Identifier: GPL-2.0-or-later
// A BIN image: raw bytes whose first byte belongs at a given address; it
// must not run past FFFF.
#pragma once
#include <cstdint>
#include <string_view>

#include "files/image.h"

// Fills image from raw bytes placed from first on.
bool parse_bin_image(std::string_view data, std::uint16_t first, Image& image, ImageError& error);

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/bin_image.h"

#include <cstdio>

bool parse_bin_image(std::string_view data, std::uint16_t first, Image& image, ImageError& error)
{
    if (data.empty()) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    if (first + data.size() > kAddressSpace) {
        char what[80];
        std::snprintf(what, sizeof what, "%zu bytes from %.4X run past FFFF", data.size(), first);
        error = ImageError{0, what};
        return false;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        image.bytes[first + i] = static_cast<std::uint8_t>(data[i]);
        image.covered[first + i] = true;
    }
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// A text image, read as the device's monitor reads it once a download has
// typed it in: the file goes through the download feed for its kind
// (link/download_feed.h), then each line the device would get through the
// monitor's grammar (platform/monitor_line.h). A line the monitor ignores,
// and anything the device would take differently from what the file seems
// to say, is an error naming the line: a data line before any address line,
// an upload request, a "$" that names no variable, a byte 0 (it ends a
// download), a character outside printable ASCII and tab. In a TUR file a
// line that is only the "X" that ends fast mode is ignored as meant. A last
// line without a line end counts as a line. As on the device, bytes past
// FFFF wrap to 0000, and a byte given twice ends up as the later one.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "files/image.h"
#include "link/file_kind.h"

// Fills image from text fed as a file of `kind` is fed. False, with the
// line and what is wrong there.
bool parse_apl_image(std::string_view text, const std::array<std::uint8_t, 16>& user_vars, Image& image,
                     ImageError& error, FileKind kind = KIND_APL);

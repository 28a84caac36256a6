// SPDX-License-Identifier: GPL-2.0-or-later
// The load action: an image file (Intel HEX, S-records, APL text, or raw
// bytes placed from a given address) typed into the device's memory.
//
// The whole file is read first (files/image_reader.h), so a file that is
// not a good image types nothing. Its bytes are then typed as the APL text
// F4 would save for exactly them: for each run of contiguous addresses its
// first address, then ":" lines of up to eight bytes (files/image_writer.h).
// The text is typed as --send types an APL file (terminal/type_file.h: a
// line left open before is ended first), with its timing, so a verify of
// the same file afterwards reads back what it says.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "cli/progress_line.h"
#include "files/image_reader.h"
#include "terminal/session.h"

struct LoadRequest {
    std::string file;
    std::optional<std::uint16_t> first;  // given: a BIN image placed from there
};

// The APL text typed for an image: every covered run in address order.
std::string load_text(const Image& image);

// The exit status: 0 typed, 2 the file is not an image, 4 it cannot be
// read, 1 the port was lost. With `announce`, a line on standard error
// first says how much will be typed and how long it will take; with
// `progress`, the typing is shown there as it goes.
int load_image(Session& s, const LoadRequest& request, bool announce, ProgressLine* progress = nullptr);

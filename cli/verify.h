// SPDX-License-Identifier: GPL-2.0-or-later
// The verify action: reads an image file, works out the blocks of device
// memory it covers (cli/verify_plan.h), reads each back with
// fetch_range exactly as --upload does (the upload script typed with the
// range, the block received and its check value tested, nothing saved) and
// compares byte by byte (cli/verify_report.h).
//
// The image is read before the first block: each upload sets the range
// variables, and the image's "$" references must see the variables as a
// download of it just before would have.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "cli/progress_line.h"
#include "terminal/session.h"

struct VerifyRequest {
    std::string file;
    std::optional<std::uint16_t> first;  // given: a BIN image placed from there
};

// The exit status: 0 all equal, 3 a byte differs or a block did not arrive
// intact, 4 a file cannot be read, 2 the file is not an image, 1 the port
// was lost. With `announce`, a line on standard error first says how much
// will be read and how long it will take; with `progress`, the reading's
// progress is shown there and a summary line stays.
int verify_image(Session& s, const VerifyRequest& request, bool announce, ProgressLine* progress = nullptr);

// SPDX-License-Identifier: GPL-2.0-or-later
// The verify action: reads an image file, works out the blocks of device
// memory it covers, reads each back as an upload does (the upload script
// typed with the range, the block received and its check value tested,
// nothing saved) and compares byte by byte.
//
// The image is read before the first block: each upload sets the range
// variables, and the image's "$" references must see the variables as a
// download of it just before would have.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/session.h"

struct VerifyRequest {
    std::string file;
    std::optional<std::uint16_t> first;  // given: a BIN image placed from there
};

// "FILE", or "FIRST:FILE" when the text before the first colon is 1 to 4
// hex digits. False when FIRST:FILE has no name, or the name is empty.
bool parse_verify_argument(std::string_view text, VerifyRequest& request);

// The exit status: 0 all equal, 3 a byte differs or a block did not arrive
// intact, 4 a file cannot be read, 2 the file is not an image; 1 the port
// was lost.
int verify_action(Session& s, const VerifyRequest& request, const std::string& script);

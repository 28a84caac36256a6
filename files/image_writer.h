// SPDX-License-Identifier: GPL-2.0-or-later
// Saving a received range: rx_buf byte i belongs to address range_from + i.
//
// The APL format is a hex text image that can be typed back into the device:
//   1006
//   : 01 02
//   : 03 04 05
// the first address on a line of its own, then ":" lines of up to eight
// bytes that break at 8-byte address boundaries, every line ended by a
// single line feed; None is the raw bytes. Write results are not
// checked here: a failed write shows when the caller closes the file.
//
// The command line's upload may also write Intel HEX and S-records
// (files/intel_hex.h, files/srecord.h).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/image_format.h"
#include "link/receiver.h"

// Writes range_to - range_from + 1 bytes of rx in `format` (None writes raw
// bytes). Returns false, writing nothing, when the range is reversed or
// longer than the receive buffer.
bool write_image_as(std::uint16_t range_from, std::uint16_t range_to, std::FILE* file, ImageFormat format,
                    const RxBlock& rx);

// The APL text image of length bytes from address first on; first + length
// must not pass 10000.
std::string apl_image_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length);

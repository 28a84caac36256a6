// SPDX-License-Identifier: GPL-2.0-or-later
// Intel HEX images, as cross-assemblers and EPROM tools write them.
//
// Every line is a record ":LLAAAATT<data>CC": LL data bytes at offset
// AAAA, of type TT, and a checksum CC that makes all its bytes add up to 0
// (mod 256). Types read: 00 data, 01 end of file, 02 and 04 the segment
// and upper linear base of the offsets that follow, 03 and 05 start
// addresses (ignored). Reading is strict: a wrong length or checksum, an
// unknown type, a record after the end record, anything but a record or an
// empty line, and a byte above FFFF are errors naming the line. A file
// without an end record is read to its end.
//
// Written: records of 16 data bytes from the first address on, then the
// end record; line ends are single line feeds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "files/image.h"

bool read_intel_hex(std::string_view text, Image& image, ImageError& error);

// The Intel HEX text of length bytes from address first on; first + length
// must not pass 10000.
std::string intel_hex_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length);

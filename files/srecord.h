// SPDX-License-Identifier: GPL-2.0-or-later
// Motorola S-record images, as cross-assemblers and EPROM tools write them.
//
// Every line is a record "St<count><address><data><checksum>": the count
// of the bytes after it, an address of 2, 3 or 4 bytes by type, and a
// checksum that makes count, address, data and checksum add up to FF
// (mod 256). Types read: S0 a header (ignored), S1, S2 and S3 data with a
// 2-, 3- or 4-byte address, S5 and S6 the number of data records so far
// (checked), S7, S8 and S9 the end of the file with a start address
// (ignored). Reading is strict: a wrong count or checksum, S4, a count that
// does not match, a record after the end record, anything but a record or
// an empty line, and a byte above FFFF are errors naming the line. A file
// without an end record is read to its end.
//
// Written: an S0 header naming lpterm, S1 records of 16 data bytes from the
// first address on, then S9; line ends are single line feeds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "files/image.h"

bool read_srecord(std::string_view text, Image& image, ImageError& error);

// The S-record text of length bytes from address first on; first + length
// must not pass 10000.
std::string srecord_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length);

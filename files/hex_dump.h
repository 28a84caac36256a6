// SPDX-License-Identifier: GPL-2.0-or-later
// A memory dump as `hexdump -C -v` shows a file: rows of sixteen bytes,
// each the address in eight hex digits, two blanks, the bytes in two
// groups of eight, and the printable ASCII characters between bars (any
// other byte as "."); then the address after the last byte. The rows start
// at the first address, as `hexdump -C -s FIRST` starts them, and every
// row is shown: no "*" stands for repeated rows.
//
//   00002004  4c 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |L...............|
//   00002014  10 11 12 13                                       |....|
//   00002018
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The dump of `length` bytes that belong to the addresses from `first` on.
std::string hex_dump_text(std::uint32_t first, const std::uint8_t* bytes, std::size_t length);

// The same, written to `out`; false when a write failed.
bool write_hex_dump(std::FILE* out, std::uint32_t first, const std::uint8_t* bytes, std::size_t length);

// SPDX-License-Identifier: GPL-2.0-or-later
// Which blocks to read back to check an image: the spans the image covers,
// grouped into upload blocks, in address order.
//
// Every block costs the same fixed price: the upload script typed with the
// range (per character a set-up write, a strobe of dly writes and a hold of
// 17 x dly, a carriage return holding 195 x dly instead; the "$" references
// always give two digits, so the range does not change it), the time-out that
// ends the block (dly polls), the mode switch and the 40 ms control pulse.
// On top come its bytes: the device sends from the first address to the end
// of the 256-byte page that holds the last, then two check bytes; each byte
// is two nibbles, each a poll, s settling reads and an acknowledge of s + 2
// writes (s = 2 x dly / 12 + 1, at least 50).
//
// Costs are time, in write times (1/dly ms each, as every wait lasts its
// count / dly ms; a hold that sleeps makes fewer accesses but takes as
// long). Two neighbouring spans share a block when that block takes less
// time than two, that is when the bytes between them (after the earlier one's
// page) cost less than a block's fixed price and its two check bytes. The
// spans are taken in order, each joining the block before it when that is
// cheaper and the block stays within MAX_UPLOAD bytes; a span longer than
// one upload is cut at a page boundary first.
#pragma once
#include <cstdint>
#include <vector>

#include "files/image_reader.h"

struct ReadCost {
    std::int64_t per_block = 0;  // write times of every block, whatever its length
    std::int64_t per_byte = 0;   // write times of each byte received
};

// script_time: the write times of typing the upload script once.
ReadCost read_cost(std::int32_t dly, std::int64_t script_time);

// One upload: request first..last, covering the spans listed.
struct ReadBlock {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::vector<Span> spans;
};

// Bytes the device sends for a request first..last, check bytes included.
std::uint32_t block_bytes(std::uint16_t first, std::uint16_t last);

std::int64_t read_block_cost(const ReadCost& cost, std::uint16_t first, std::uint16_t last);

// Write times of reading all the blocks.
std::int64_t plan_cost(const std::vector<ReadBlock>& blocks, const ReadCost& cost);

// Cuts spans longer than one upload, then groups them into blocks.
std::vector<ReadBlock> plan_blocks(const std::vector<Span>& spans, const ReadCost& cost);

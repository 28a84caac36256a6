// SPDX-License-Identifier: GPL-2.0-or-later
// Which blocks to read back to check an image: the spans the image covers,
// grouped into upload blocks, in address order.
//
// Every block costs the same fixed price: the upload script typed with the
// range (the "$" references always give two digits, so the range does not
// change it), the time-out that ends the block and the F1 pulse. On top come
// its bytes (link/upload_block.h), each two nibbles. The times are the
// wire's model (link/wire_cost.h). Two neighbouring spans share a block
// when that block takes less time than two, that is when the bytes between
// them (after the earlier one's page) cost less than a block's fixed price
// and its check bytes. The spans are taken in order, each joining the block
// before it when that is cheaper and the block stays within MAX_UPLOAD
// bytes; a span longer than one upload is cut at a page boundary first.
#pragma once
#include <cstdint>
#include <vector>

#include "files/image_reader.h"
#include "link/upload_block.h"
#include "platform/port_lines.h"

struct ReadCost {
    Nanos per_block{0};  // every block, whatever its length
    Nanos per_byte{0};   // each byte received
};

// script_time: typing the upload script once; pace: how much longer than
// their nominal time a block's waits take now (link/wire_cost.h).
ReadCost read_cost(Nanos script_time, double pace = 1.0);

// One upload: request first..last, covering the spans listed.
struct ReadBlock {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::vector<Span> spans;
};

Nanos read_block_cost(const ReadCost& cost, std::uint16_t first, std::uint16_t last);

// The time of reading all the blocks.
Nanos plan_cost(const std::vector<ReadBlock>& blocks, const ReadCost& cost);

// Cuts spans longer than one upload, then groups them into blocks.
std::vector<ReadBlock> plan_blocks(const std::vector<Span>& spans, const ReadCost& cost);

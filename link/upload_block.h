// SPDX-License-Identifier: GPL-2.0-or-later
// What an upload request first..last brings back: memory from first to the
// end of the 256-byte page that holds last, then the check bytes. A request
// whose last lies below its first is taken the other way round.
#pragma once
#include <cstdint>

#include "link/wire.h"

struct BlockRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

// The request's two ends in order.
constexpr BlockRange in_order(std::uint16_t a, std::uint16_t b) { return a <= b ? BlockRange{a, b} : BlockRange{b, a}; }

// Memory bytes of the block for from..to (from <= to), computed without
// 16-bit overflow.
constexpr std::uint32_t range_total(std::uint16_t from, std::uint16_t to) { return page_end(to) - from + 1; }

// Bytes the device sends for from..to: the memory and the check bytes.
constexpr std::uint32_t block_bytes(std::uint16_t from, std::uint16_t to)
{
    return range_total(from, to) + CHECK_BYTES;
}

// The pages from the page of from to the page of to.
constexpr std::uint32_t block_pages(std::uint16_t from, std::uint16_t to)
{
    return (page_end(to) - page_start(from) + 1) / PAGE;
}

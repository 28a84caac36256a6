// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_plan.h"

#include <algorithm>

#include "link/upload_block.h"
#include "link/wire.h"
#include "link/wire_cost.h"

namespace {
// The last address a request from first may name and stay within one upload.
std::uint32_t furthest_last(std::uint32_t first)
{
    return page_start(first + static_cast<std::uint32_t>(MAX_UPLOAD)) - 1;
}

// Spans that fit one upload each, cut at page boundaries.
std::vector<Span> cut_long_spans(const std::vector<Span>& spans)
{
    std::vector<Span> out;
    for (const Span& span : spans) {
        std::uint32_t first = span.first;
        while (first <= span.last) {
            const std::uint32_t last = std::min<std::uint32_t>(span.last, furthest_last(first));
            out.push_back(Span{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
            first = last + 1;
        }
    }
    return out;
}
}  // namespace

ReadCost read_cost(Nanos script_time, double pace)
{
    return ReadCost{script_time + block_end_cost(), block_cost(1, pace) - block_end_cost()};
}

Nanos read_block_cost(const ReadCost& cost, std::uint16_t first, std::uint16_t last)
{
    return cost.per_block + cost.per_byte * block_bytes(first, last);
}

Nanos plan_cost(const std::vector<ReadBlock>& blocks, const ReadCost& cost)
{
    Nanos total{0};
    for (const ReadBlock& b : blocks)
        total += read_block_cost(cost, b.first, b.last);
    return total;
}

std::vector<ReadBlock> plan_blocks(const std::vector<Span>& spans, const ReadCost& cost)
{
    std::vector<ReadBlock> blocks;
    for (const Span& span : cut_long_spans(spans)) {
        if (!blocks.empty()) {
            ReadBlock& b = blocks.back();
            const bool fits = span.last <= furthest_last(b.first);
            const Nanos apart = read_block_cost(cost, b.first, b.last) + read_block_cost(cost, span.first, span.last);
            if (fits && read_block_cost(cost, b.first, span.last) < apart) {
                b.last = span.last;
                b.spans.push_back(span);
                continue;
            }
        }
        blocks.push_back(ReadBlock{span.first, span.last, {span}});
    }
    return blocks;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_plan.h"

#include <algorithm>

#include "link/receiver.h"
#include "link/wire.h"

namespace {
constexpr std::int64_t kModeSwitch = 2;  // writes that release the lines
constexpr std::int64_t kPulseEdges = 2;  // writes around the pulse

// The last address a request from first may name and stay within one upload.
std::uint32_t furthest_last(std::uint32_t first)
{
    return ((first + static_cast<std::uint32_t>(MAX_UPLOAD)) & ~(PAGE - 1)) - 1;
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

ReadCost read_cost(std::int32_t dly, std::int64_t script_time)
{
    const std::int64_t d = dly;
    const std::int64_t s = settle_for(dly);
    const std::int64_t nibble = 1 + s + (1 + s + 1);  // a poll, the settling reads, the acknowledge
    return ReadCost{script_time + kModeSwitch + d + kPulseEdges + PULSE_MS * d, 2 * nibble};
}

std::uint32_t block_bytes(std::uint16_t first, std::uint16_t last) { return page_end(last) - first + 1 + 2; }

std::int64_t read_block_cost(const ReadCost& cost, std::uint16_t first, std::uint16_t last)
{
    return cost.per_block + cost.per_byte * block_bytes(first, last);
}

std::int64_t plan_cost(const std::vector<ReadBlock>& blocks, const ReadCost& cost)
{
    std::int64_t total = 0;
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
            const std::int64_t apart =
                read_block_cost(cost, b.first, b.last) + read_block_cost(cost, span.first, span.last);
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

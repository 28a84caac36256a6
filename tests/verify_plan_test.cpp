// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "U $3$2 $5$4" and its carriage return, typed at dly: eleven characters
// of 1 + 18 x dly writes, the return 1 + 196 x dly.
std::int64_t example_script(std::int32_t dly)
{
    return 11 * (1 + 18 * std::int64_t{dly}) + 1 + 196 * std::int64_t{dly};
}

ReadCost cost_at(std::int32_t dly) { return read_cost(dly, example_script(dly)); }

TEST(ReadCost, FromTheWireFormat)
{
    // dly 1001: s = 167; a nibble is 1 + 167 + 169 accesses. The script
    // "U 2004 2033" and its return: 11 x 18019 + 196197, then the time-out,
    // the mode switch and the pulse: 1001 + 2 + 2 + 40040.
    EXPECT_EQ(example_script(1001), 11 * 18019 + 196197);
    const ReadCost cost = cost_at(1001);
    EXPECT_EQ(cost.per_byte, 2 * 337);
    EXPECT_EQ(cost.per_block, 11 * 18019 + 196197 + 1001 + 4 + 40040);
    // A slow port settles for at least 50 accesses.
    EXPECT_EQ(cost_at(100).per_byte, 2 * (1 + 50 + 52));
}

TEST(BlockBytes, ToTheEndOfTheLastPageAndTheCheckBytes)
{
    EXPECT_EQ(block_bytes(0x2004, 0x2033), 0xFC + 2u);
    EXPECT_EQ(block_bytes(0x1234, 0x1234), 0xCE);
    EXPECT_EQ(block_bytes(0x4000, 0xFFFF), 49152 + 2u);
}

std::string show(const std::vector<ReadBlock>& blocks)
{
    std::string text;
    char buf[32];
    for (const ReadBlock& b : blocks) {
        std::snprintf(buf, sizeof buf, "%s%.4X-%.4X", text.empty() ? "" : " | ", b.first, b.last);
        text += buf;
        for (const Span& s : b.spans) {
            std::snprintf(buf, sizeof buf, " [%.4X-%.4X]", s.first, s.last);
            text += buf;
        }
    }
    return text;
}

struct PlanCase {
    const char* name;
    std::vector<Span> spans;
    std::string blocks;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class Plan : public testing::TestWithParam<PlanCase> {};

// With dly 1001 a block's fixed price is that of 646 bytes: spans join when
// at most 648 bytes lie between the earlier one's page end and the later
// (the two check bytes of the block saved count too).
TEST_P(Plan, BlocksAtDly1001) { EXPECT_EQ(show(plan_blocks(GetParam().spans, cost_at(1001))), GetParam().blocks); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    testing::Values(
        PlanCase{"One", {{0x2004, 0x2033}}, "2004-2033 [2004-2033]"},
        PlanCase{"SamePage", {{0x2004, 0x2010}, {0x20F0, 0x20F1}}, "2004-20F1 [2004-2010] [20F0-20F1]"},
        PlanCase{"GapOf648", {{0x2000, 0x2001}, {0x2100 + 648, 0x2100 + 648}}, "2000-2388 [2000-2001] [2388-2388]"},
        PlanCase{"GapOf649",
                 {{0x2000, 0x2001}, {0x2100 + 649, 0x2100 + 649}},
                 "2000-2001 [2000-2001] | 2389-2389 [2389-2389]"},
        PlanCase{"FarApart", {{0x1000, 0x1001}, {0x8000, 0x8001}}, "1000-1001 [1000-1001] | 8000-8001 [8000-8001]"},
        PlanCase{"ThreeIntoTwo",
                 {{0x1000, 0x1000}, {0x1010, 0x1010}, {0x9000, 0x9000}},
                 "1000-1010 [1000-1000] [1010-1010] | 9000-9000 [9000-9000]"},
        PlanCase{"LongSpanCutAtAPage", {{0x2004, 0xFFFF}}, "2004-DFFF [2004-DFFF] | E000-FFFF [E000-FFFF]"},
        PlanCase{"WholeSpace", {{0x0000, 0xFFFF}}, "0000-BFFF [0000-BFFF] | C000-FFFF [C000-FFFF]"},
        PlanCase{"JoinStopsAtTheLimit",
                 {{0x0000, 0xBF00}, {0xBFFF, 0xC000}},
                 "0000-BF00 [0000-BF00] | BFFF-C000 [BFFF-C000]"},
        PlanCase{"JoinUpToTheLimit", {{0x0000, 0xBE00}, {0xBFFF, 0xBFFF}}, "0000-BFFF [0000-BE00] [BFFF-BFFF]"},
        PlanCase{"None", {}, ""}));

// Joining two spans saves what the plan says: one block's price and its
// two check bytes, less the bytes between them.
TEST(Plan, CostOfTheBlocks)
{
    const ReadCost cost = cost_at(1001);
    const std::vector<Span> spans{{0x2000, 0x2001}, {0x2300, 0x2300}};
    const std::vector<ReadBlock> joined = plan_blocks(spans, cost);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(plan_cost(joined, cost), cost.per_block + cost.per_byte * (0x400 + 2));
    EXPECT_EQ(plan_cost({{0x2000, 0x2001, {}}, {0x2300, 0x2300, {}}}, cost),
              plan_cost(joined, cost) + cost.per_block + cost.per_byte * (2 - 0x200));
}

// On a slower port a block costs less against its bytes: the same gap that
// joins at dly 1001 is read apart at dly 100.
TEST(Plan, FollowsDly)
{
    const std::vector<Span> spans{{0x2000, 0x2000}, {0x2200, 0x2200}};
    EXPECT_EQ(plan_blocks(spans, cost_at(1001)).size(), 1u);
    EXPECT_EQ(plan_blocks(spans, cost_at(100)).size(), 2u);
}

// Every block the plan makes fits one upload and covers its spans.
TEST(Plan, BlocksFitOneUpload)
{
    std::vector<Span> spans;
    for (std::uint32_t a = 0; a < 0x10000; a += 0x300)
        spans.push_back(Span{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a + 0x1FF)});
    for (const ReadBlock& b : plan_blocks(spans, cost_at(1001))) {
        EXPECT_LE(block_bytes(b.first, b.last), 49152u + 2);
        EXPECT_EQ(b.spans.front().first, b.first);
        EXPECT_EQ(b.spans.back().last, b.last);
    }
}

}  // namespace

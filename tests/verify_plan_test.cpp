// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// "U $3$2 $5$4" and its carriage return: eleven characters of a 1 ms strobe
// and a 17 ms hold, the return one of 195 ms.
constexpr Nanos kExampleScript = 11 * 18ms + 196ms;

ReadCost cost_at(double pace = 1.0) { return read_cost(kExampleScript, pace); }

TEST(ReadCost, FromTheWireFormat)
{
    // A nibble is a settle and an acknowledge of 1/6 ms each (166,666 ns);
    // a block's fixed price the script, the 1 ms time-out and the 40 ms
    // pulse.
    const ReadCost cost = cost_at();
    EXPECT_EQ(cost.per_byte, 4 * 166'666ns);
    EXPECT_EQ(cost.per_block, kExampleScript + 1ms + 40ms);
    // A block's waits taking three times their time: its bytes do.
    EXPECT_EQ(cost_at(3.0).per_byte, 12 * 166'666ns);
    EXPECT_EQ(cost_at(3.0).per_block, cost.per_block);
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

// A block's fixed price is that of 652.5 bytes: spans join when at most
// 654 bytes lie between the earlier one's page end and the later (the two
// check bytes of the block saved count too).
TEST_P(Plan, Blocks) { EXPECT_EQ(show(plan_blocks(GetParam().spans, cost_at())), GetParam().blocks); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    testing::Values(
        PlanCase{"One", {{0x2004, 0x2033}}, "2004-2033 [2004-2033]"},
        PlanCase{"SamePage", {{0x2004, 0x2010}, {0x20F0, 0x20F1}}, "2004-20F1 [2004-2010] [20F0-20F1]"},
        PlanCase{"GapOf654", {{0x2000, 0x2001}, {0x2100 + 654, 0x2100 + 654}}, "2000-238E [2000-2001] [238E-238E]"},
        PlanCase{"GapOf655",
                 {{0x2000, 0x2001}, {0x2100 + 655, 0x2100 + 655}},
                 "2000-2001 [2000-2001] | 238F-238F [238F-238F]"},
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
    const ReadCost cost = cost_at();
    const std::vector<Span> spans{{0x2000, 0x2001}, {0x2300, 0x2300}};
    const std::vector<ReadBlock> joined = plan_blocks(spans, cost);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(plan_cost(joined, cost), cost.per_block + cost.per_byte * (0x400 + 2));
    EXPECT_EQ(plan_cost({{0x2000, 0x2001, {}}, {0x2300, 0x2300, {}}}, cost),
              plan_cost(joined, cost) + cost.per_block + cost.per_byte * (2 - 0x200));
}

// Where a block's waits take longer than their time, a block costs less
// against its bytes: the same gap that joins at pace 1 is read apart at 3.
TEST(Plan, FollowsThePace)
{
    const std::vector<Span> spans{{0x2000, 0x2000}, {0x2200, 0x2200}};
    EXPECT_EQ(plan_blocks(spans, cost_at()).size(), 1u);
    EXPECT_EQ(plan_blocks(spans, cost_at(3.0)).size(), 2u);
}

// Spans join only when that is cheaper: a join that costs exactly as much
// as two blocks reads them apart. With a block worth 100 bytes, a gap of 101
// is cheaper joined, one of 102 costs the same.
TEST(Plan, AJoinThatCostsTheSameIsNotMade)
{
    const ReadCost cost{1000ns, 10ns};
    for (const auto& [gap, blocks] : {std::pair{101u, 1u}, std::pair{102u, 2u}}) {
        const auto later = static_cast<std::uint16_t>(0x2100 + gap);
        const std::vector<ReadBlock> plan = plan_blocks({{0x2000, 0x2000}, {later, later}}, cost);
        EXPECT_EQ(plan.size(), blocks) << gap;
    }
}

// Every block the plan makes fits one upload and covers its spans.
TEST(Plan, BlocksFitOneUpload)
{
    std::vector<Span> spans;
    for (std::uint32_t a = 0; a < 0x10000; a += 0x300)
        spans.push_back(Span{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(a + 0x1FF)});
    for (const ReadBlock& b : plan_blocks(spans, cost_at())) {
        EXPECT_LE(block_bytes(b.first, b.last), 49152u + 2);
        EXPECT_EQ(b.spans.front().first, b.first);
        EXPECT_EQ(b.spans.back().last, b.last);
    }
}

}  // namespace

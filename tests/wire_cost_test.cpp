// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/wire_cost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/register_lines.h"

namespace {

using namespace std::chrono_literals;

// A port whose every access takes ns_per_access on the clock; reading the
// clock takes nothing.
class PacedBus : public Clock, public PortRegisters {
public:
    explicit PacedBus(std::int64_t ns_per_access) : step_(ns_per_access) {}
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override { return now_; }
    void sleep_until_ns(std::int64_t deadline) override { now_ = std::max(now_, deadline); }
    void out(Reg, std::uint8_t) override { now_ += step_; }
    std::uint8_t in(Reg) override
    {
        now_ += step_;
        return 0;
    }
    Error failure() const override { return {}; }

private:
    std::int64_t step_;
    std::int64_t now_ = 0;
};

// The block's waits end on the clock: accesses at the calibrated pace,
// faster or three times slower all count as 1. Only a port so slow that a
// nibble's few reads outlast its time (60 us each: 9 take 540 us of a
// 333 us nibble) counts as slower.
TEST(BlockPace, TheBlocksWaitsAgainstTheirTime)
{
    for (const auto& [ns, pace] :
         {std::pair{1000, 1.0}, std::pair{400, 1.0}, std::pair{3000, 1.0}, std::pair{60'000, 540.0 / 333.332}}) {
        PacedBus bus(ns);
        RegisterLines lines(bus, bus);
        lines.set_pace(999);
        Port port{&lines, bus, "0x0378", 999};
        EXPECT_NEAR(block_pace(port), pace, 0.03) << ns;  // within an access of each wait's time
    }
}

// At pace 2 a block's settles and acknowledges take twice as long; its
// time-out and the pulse after it do not.
TEST(BlockCost, ThePaceScalesTheNibbles)
{
    EXPECT_EQ(block_cost(258), 258 * 4 * 166'666ns + 1ms + 40ms);
    EXPECT_EQ(block_cost(258, 2.0), 2 * block_cost(258) - block_end_cost());
    EXPECT_EQ(block_end_cost(), 41ms);
}

// A character from a file: its strobe and hold units; from the keyboard
// one unit of hold.
TEST(CharCost, StrobeAndHold)
{
    EXPECT_EQ(char_cost(CharTiming{1ms, 17}, true), 18ms);
    EXPECT_EQ(char_cost(CharTiming{1ms, 195}, true), 196ms);
    EXPECT_EQ(char_cost(CharTiming{1ms, 195}, false), 2ms);
    EXPECT_EQ(char_cost(CharTiming{10us, 390}, true), 3910us);
}

TEST(About, TenthsBelowTenSeconds)
{
    for (const auto& [ms, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "under 0.5 s"},
                                                                                    {499, "under 0.5 s"},
                                                                                    {500, "about 0.5 s"},
                                                                                    {3520, "about 3.5 s"},
                                                                                    {3560, "about 3.6 s"},
                                                                                    {9949, "about 9.9 s"},
                                                                                    {9950, "about 10 s"},
                                                                                    {33'400, "about 33 s"}})
        EXPECT_EQ(about(std::chrono::milliseconds(ms)), text) << ms;
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Each access takes ns_per_access on the clock; reading it takes nothing.
class PacedBus : public Clock, public PortIo {
public:
    explicit PacedBus(std::int64_t ns_per_access) : step_(ns_per_access) {}
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override { return now_; }
    void sleep_until_ns(std::int64_t deadline) override { now_ = std::max(now_, deadline); }
    void out(std::uint16_t, std::uint8_t) override { now_ += step_; }
    std::uint8_t in(std::uint16_t) override
    {
        now_ += step_;
        return 0;
    }
    const char* failure() const override { return nullptr; }

private:
    std::int64_t step_;
    std::int64_t now_ = 0;
};

// The block's waits end on the clock: accesses at the calibrated pace,
// faster or three times slower all count as 1. Only a port so slow that a
// settle's few accesses outlast its time (50 us each: 8 take 400 us of a
// 167 us settle) counts as slower.
TEST(CountedPace, TheBlocksWaitsAgainstTheirTime)
{
    for (const auto& [ns, pace] :
         {std::pair{1000, 1.0}, std::pair{400, 1.0}, std::pair{3000, 1.0}, std::pair{50'000, 400.0 / 167.167}}) {
        PacedBus bus(ns);
        Port port{bus, bus, 0x378, 999};
        EXPECT_NEAR(counted_pace(port), pace, 0.03) << ns;  // within an access of each wait's time
    }
}

// At pace 2 a block's settles, acknowledges and time-out take twice as long;
// the pulse after it is a hold and does not.
TEST(CountedPace, ScalesTheCountedPartOfABlock)
{
    PacedBus bus(1000);
    Port port{bus, bus, 0x378, 1000};
    const std::uint64_t pulse = 40 * 1000;
    EXPECT_EQ(paced_block_cost(port, 258, 1.0), block_cost(port, 258));
    EXPECT_EQ(paced_block_cost(port, 258, 2.0), 2 * block_cost(port, 258) - pulse);
}

TEST(About, TenthsBelowTenSeconds)
{
    for (const auto& [ms, text] : std::vector<std::pair<std::uint64_t, std::string>>{{0, "under 0.5 s"},
                                                                                     {499, "under 0.5 s"},
                                                                                     {500, "about 0.5 s"},
                                                                                     {3520, "about 3.5 s"},
                                                                                     {9949, "about 9.9 s"},
                                                                                     {9950, "about 10 s"},
                                                                                     {33'400, "about 33 s"}})
        EXPECT_EQ(about(ms * 1000, 1000), text) << ms;
}

}  // namespace

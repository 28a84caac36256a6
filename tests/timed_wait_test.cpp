// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "link/timed_wait.h"

namespace {

// A port whose every access takes ns_per_access on its own clock; reading the
// clock takes no time.
class PacedBus : public Clock, public PortIo {
public:
    explicit PacedBus(std::int64_t ns_per_access) : step_(ns_per_access) {}
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override
    {
        ++reads;
        return now_;
    }
    void out(std::uint16_t, std::uint8_t) override { pass(); }
    std::uint8_t in(std::uint16_t) override
    {
        pass();
        return 0;
    }

    std::int64_t now() const { return now_; }
    std::int64_t accesses = 0;
    int reads = 0;

private:
    void pass()
    {
        now_ += step_;
        ++accesses;
    }

    std::int64_t step_;
    std::int64_t now_ = 0;
};

struct PaceCase {
    const char* name;
    std::int32_t dly;
    std::int64_t ns_per_access;
    std::int64_t count;
    std::int64_t group;     // wait_group for dly
    std::int64_t accesses;  // the fewest that reach the nominal time (or the count)
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class CountedWait : public testing::TestWithParam<PaceCase> {};

// The full count always; then whole groups until count / dly ms have passed,
// stopping within one group of that.
TEST_P(CountedWait, FullCountThenAtLeastTheNominalTime)
{
    const PaceCase& c = GetParam();
    PacedBus bus(c.ns_per_access);
    Port port{bus, bus, 0x378, c.dly};
    EXPECT_EQ(wait_group(port), c.group);

    EXPECT_FALSE(counted_wait(port, c.count, [&] { out_data(port, 0); return false; }));
    EXPECT_GE(bus.now(), nominal_ns(port, c.count));
    EXPECT_GE(bus.accesses, c.accesses);
    EXPECT_LT(bus.accesses, std::max(c.count + 1, c.accesses + c.group));
}

INSTANTIATE_TEST_SUITE_P(
    Paces, CountedWait,
    testing::Values(
        // The count alone lasts its nominal time: no clock check adds anything.
        PaceCase{"AtTheCalibratedPace", 1000, 1000, 1000, 1, 1000},
        // A calibration that came out high: the count alone is longer still.
        PaceCase{"SlowerThanCalibrated", 1000, 1500, 1000, 1, 1000},
        // Accesses twice as fast as calibrated: the floor doubles the count.
        PaceCase{"TwiceAsFast", 1000, 500, 1000, 1, 2000},
        // A fast port: 200000 writes per ms give groups of 50; at 3 ns per
        // access, 1 ms takes 333334 of them.
        PaceCase{"FastPortInGroups", 200000, 3, 200000, 50, 333334},
        PaceCase{"BelowOneGroupPerCheck", 3999, 100, 3999, 1, 10000}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(CountedWait, ReadsTheClockOnlyAroundTheCountWhenItSuffices)
{
    PacedBus bus(1000);
    Port port{bus, bus, 0x378, 1000};
    counted_wait(port, 1000, [&] { out_data(port, 0); return false; });
    EXPECT_EQ(bus.reads, 2);  // the start, and once after the count
}

TEST(CountedWait, NothingForAnEmptyCount)
{
    PacedBus bus(1000);
    Port port{bus, bus, 0x378, 1000};
    for (const std::int64_t count : {0, -5})
        EXPECT_FALSE(counted_wait(port, count, [&] { out_data(port, 0); return false; }));
    EXPECT_EQ(bus.accesses, 0);
    EXPECT_EQ(bus.reads, 0);
}

// A poll that sees what it waits for ends the wait at once, in the count or
// in the floor after it.
TEST(CountedWait, EndsEarlyWhenTheAccessSaysSo)
{
    for (const std::int64_t seen_at : {10, 1000 + 5}) {
        PacedBus bus(100);  // ten times faster than calibrated: a long floor
        Port port{bus, bus, 0x378, 1000};
        EXPECT_TRUE(counted_wait(port, 1000, [&] {
            in_data(port);
            return bus.accesses == seen_at;
        }));
        EXPECT_EQ(bus.accesses, seen_at);
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/host_waits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A port whose every access takes ns_per_access on its own clock; reading the
// clock takes no time.
class PacedBus : public Clock {
public:
    explicit PacedBus(std::int64_t ns_per_access) : step_(ns_per_access) {}
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override
    {
        ++reads;
        return now_;
    }
    // Wakes `overshoot` after the deadline; the first sleep after
    // wake_early_once is set wakes that long before it, as a signal would.
    void sleep_until_ns(std::int64_t deadline) override
    {
        ++sleeps;
        const std::int64_t wake = deadline - wake_early_once + overshoot;
        wake_early_once = 0;
        if (wake > now_)
            now_ = wake;
    }
    void out(std::uint8_t value)
    {
        pass();
        if (value != first_value_ && accesses > 1)
            changed = true;
        if (accesses == 1)
            first_value_ = value;
    }
    std::uint8_t in()
    {
        pass();
        return 0;
    }

    std::int64_t now() const { return now_; }
    std::int64_t accesses = 0;
    int reads = 0;
    int sleeps = 0;
    std::int64_t overshoot = 0;
    std::int64_t wake_early_once = 0;
    bool changed = false;  // a write of another value than the first

private:
    void pass()
    {
        now_ += step_;
        ++accesses;
    }

    std::int64_t step_;
    std::int64_t now_ = 0;
    std::uint8_t first_value_ = 0;
};

// The waits as the cases state them, by a count of data writes at dly.
std::int64_t nominal_ns(const HostWaits& w, std::int64_t count) { return w.dly > 0 ? count * 1'000'000 / w.dly : 0; }

// The count a floor.
template <typename Access>
bool counted_wait(HostWaits& w, std::int64_t count, Access&& access)
{
    return timed_wait(w, nominal_ns(w, count), count, access);
}

// The count's time, after a few accesses.
template <typename Access>
bool clocked_wait(HostWaits& w, std::int64_t count, Access&& access)
{
    return timed_wait(w, nominal_ns(w, count), std::min(count, kLeastAccesses), access);
}

template <typename Access>
void hold_count(HostWaits& w, std::int64_t count, Access&& access)
{
    hold_lines(w, nominal_ns(w, count), count, access);
}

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
    HostWaits port{bus, c.dly};
    EXPECT_EQ(wait_group(port), c.group);

    EXPECT_FALSE(counted_wait(port, c.count, [&] {
        bus.out(0);
        return false;
    }));
    EXPECT_GE(bus.now(), nominal_ns(port, c.count));
    EXPECT_GE(bus.accesses, c.accesses);
    EXPECT_LT(bus.accesses, std::max(c.count + 1, c.accesses + c.group));
}

INSTANTIATE_TEST_SUITE_P(Paces, CountedWait,
                         testing::Values(
                             // At the calibrated pace the count lasts its nominal time from the
                             // start, one access less from the first: the floor adds that one.
                             PaceCase{"AtTheCalibratedPace", 1000, 1000, 1000, 1, 1001},
                             // A calibration that came out high: the count alone is longer still.
                             PaceCase{"SlowerThanCalibrated", 1000, 1500, 1000, 1, 1000},
                             // Accesses twice as fast as calibrated: the floor doubles the count
                             // (the time counts from the first access).
                             PaceCase{"TwiceAsFast", 1000, 500, 1000, 1, 2001},
                             // A fast port: 200000 writes per ms give groups of 50; at 3 ns per
                             // access, 1 ms after the first takes 333335 of them.
                             PaceCase{"FastPortInGroups", 200000, 3, 200000, 50, 333335},
                             PaceCase{"BelowOneGroupPerCheck", 3999, 100, 3999, 1, 10001}),
                         [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

struct ClockedCase {
    const char* name;
    std::int64_t ns_per_access;
    std::int64_t count;
    std::int64_t accesses;  // the fewest that reach the nominal time, kLeastAccesses at the least
};

void PrintTo(const ClockedCase& c, std::ostream* os) { *os << c.name; }

class ClockedWait : public testing::TestWithParam<ClockedCase> {};

// The count is not a floor: the wait ends at its nominal time, however
// slow or fast the accesses, but never before a few of them.
TEST_P(ClockedWait, EndsAtTheNominalTimeAfterAFewAccesses)
{
    const ClockedCase& c = GetParam();
    PacedBus bus(c.ns_per_access);
    HostWaits port{bus, 1000};
    EXPECT_FALSE(clocked_wait(port, c.count, [&] {
        bus.in();
        return false;
    }));
    EXPECT_GE(bus.now(), std::min(nominal_ns(port, c.count), c.ns_per_access * c.count));
    EXPECT_EQ(bus.accesses, c.accesses);
}

INSTANTIATE_TEST_SUITE_P(Paces, ClockedWait,
                         testing::Values(
                             // Reads three times slower than the calibrated writes: a third of
                             // the count (a counted wait would last three times as long).
                             ClockedCase{"SlowerThanCalibrated", 3000, 1000, 335},
                             ClockedCase{"AtTheCalibratedPace", 1000, 1000, 1001},
                             ClockedCase{"TwiceAsFast", 500, 1000, 2001},
                             // 10 us nominal at 5 us an access: the least number, past the time.
                             ClockedCase{"FewerThanTheLeast", 5000, 10, kLeastAccesses},
                             // A count below the least: the count.
                             ClockedCase{"ShortCount", 5000, 3, 3}),
                         [](const testing::TestParamInfo<ClockedCase>& info) { return std::string(info.param.name); });

TEST(ClockedWait, EndsEarlyWhenTheAccessSaysSo)
{
    for (const std::int64_t seen_at : {1, 5, 300}) {
        PacedBus bus(2000);
        HostWaits port{bus, 1000};
        EXPECT_TRUE(clocked_wait(port, 1000, [&] {
            bus.in();
            return bus.accesses == seen_at;
        }));
        EXPECT_EQ(bus.accesses, seen_at);
    }
}

TEST(CountedWait, ReadsTheClockOnlyAroundTheCountWhenItSuffices)
{
    PacedBus bus(1500);
    HostWaits port{bus, 1000};
    counted_wait(port, 1000, [&] {
        bus.out(0);
        return false;
    });
    EXPECT_EQ(bus.reads, 2);  // the start (after the first access), and once after the count
}

TEST(CountedWait, NothingForAnEmptyCount)
{
    PacedBus bus(1000);
    HostWaits port{bus, 1000};
    for (const std::int64_t count : {0, -5})
        EXPECT_FALSE(counted_wait(port, count, [&] {
            bus.out(0);
            return false;
        }));
    EXPECT_EQ(bus.accesses, 0);
    EXPECT_EQ(bus.reads, 0);
}

// A poll that sees what it waits for ends the wait at once, in the count or
// in the floor after it.
TEST(CountedWait, EndsEarlyWhenTheAccessSaysSo)
{
    for (const std::int64_t seen_at : {10, 1000 + 5}) {
        PacedBus bus(100);  // ten times faster than calibrated: a long floor
        HostWaits port{bus, 1000};
        EXPECT_TRUE(counted_wait(port, 1000, [&] {
            bus.in();
            return bus.accesses == seen_at;
        }));
        EXPECT_EQ(bus.accesses, seen_at);
    }
}

// ---- holds that sleep ---------------------------------------------------------

// One microsecond an access at dly 1000, a 20 us margin.
struct Hold {
    PacedBus bus{1000};
    HostWaits port{bus, 1000, 20'000};

    void hold(std::int64_t count)
    {
        hold_count(port, count, [&] {
            bus.out(0x41);
            return false;
        });
    }
};

struct HoldCase {
    const char* name;
    std::int64_t count;      // writes at dly 1000
    std::int64_t overshoot;  // of every sleep
    std::int64_t early;      // the first sleep wakes this much early
    std::int64_t end;        // ns, on the bus's clock
    std::int64_t accesses;
    int sleeps;
    std::int64_t margin;  // afterwards
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class SleepingHold : public testing::TestWithParam<HoldCase> {};

// A hold makes its first write at 1 us and ends the nominal time after it,
// whether it sleeps or counts.
TEST_P(SleepingHold, EndsOnTheClockWithTheLinesHeld)
{
    const HoldCase& c = GetParam();
    Hold h;
    h.bus.overshoot = c.overshoot;
    h.bus.wake_early_once = c.early;
    h.hold(c.count);
    EXPECT_EQ(h.bus.now(), c.end);
    EXPECT_GE(h.bus.now(), 1000 + nominal_ns(h.port, c.count));  // never short
    EXPECT_EQ(h.bus.accesses, c.accesses);
    EXPECT_EQ(h.bus.sleeps, c.sleeps);
    EXPECT_EQ(h.port.sleep_margin_ns, c.margin);
    EXPECT_FALSE(h.bus.changed);
}

INSTANTIATE_TEST_SUITE_P(Holds, SleepingHold,
                         testing::Values(
                             // 17 ms: one write, a sleep to 20 us before the end, 20 more writes.
                             HoldCase{"Character", 17000, 0, 0, 17'001'000, 21, 1, 20'000},
                             // 1 ms strobe, 40 ms pulse: the same finish.
                             HoldCase{"Strobe", 1000, 0, 0, 1'001'000, 21, 1, 20'000},
                             HoldCase{"Pulse", 40000, 0, 0, 40'001'000, 21, 1, 20'000},
                             // Exactly twice the margin still sleeps; shorter is counted.
                             HoldCase{"AtTheThreshold", 40, 0, 0, 41'000, 21, 1, 20'000},
                             HoldCase{"BelowTheThreshold", 39, 0, 0, 40'000, 40, 0, 20'000},
                             // Waking 15 us late leaves 5 us: the 8 writes every sleep is
                             // followed by run 3 us past the end.
                             HoldCase{"OvershootWithinTheMargin", 17000, 15'000, 0, 17'004'000, 1 + 8, 1, 20'000},
                             // Waking 30 us late: the hold ends 8 writes after the wake, and the
                             // margin grows to 40 us (double, as 45 would be more).
                             HoldCase{"OvershootBeyondTheMargin", 17000, 30'000, 0, 17'019'000, 1 + 8, 1, 40'000},
                             // A signal ends the sleep 5 ms early: the finish is 5 ms longer.
                             HoldCase{"SignalWakesEarly", 17000, 0, 5'000'000, 17'001'000, 5021, 1, 20'000}),
                         [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

// After the margin grew, the next hold wakes in time again.
TEST(SleepingHold, AGrownMarginKeepsTheNextHoldExact)
{
    Hold h;
    h.bus.overshoot = 30'000;
    h.hold(17000);
    const std::int64_t start = h.bus.now();
    h.hold(17000);
    EXPECT_EQ(h.bus.now() - start, 1000 + 17'000'000);
    EXPECT_EQ(h.port.sleep_margin_ns, 40'000);
}

// A wake far later than the margin at most doubles it; holds that go on
// waking late take it up to the cap, and no further.
TEST(SleepingHold, GrowsByDoublingToItsCap)
{
    Hold h;
    h.bus.overshoot = 5'000'000;
    h.hold(17000);
    EXPECT_EQ(h.port.sleep_margin_ns, 40'000);
    for (int i = 0; i < 10; ++i)
        h.hold(17000);
    EXPECT_EQ(h.port.sleep_margin_ns, kMaxSleepMarginNs);
}

// Where the margin goes after one wake: a late one grows it, one within
// half of it takes a sixteenth off (never below the floor), one between
// leaves it.
TEST(SleepMargin, AdaptsToEachWake)
{
    struct Case {
        std::int64_t margin;
        std::int64_t overshoot;
        std::int64_t after;
    };
    for (const Case& c : std::vector<Case>{
             {40'000, 50'000, 75'000},                  // late: half as much again as the wake
             {40'000, 5'000'000, 80'000},               // far late: at most double
             {200'000, 5'000'000, kMaxSleepMarginNs},   // and never past the cap
             {40'000, 30'000, 40'000},                  // in time, but not within half
             {40'000, 20'000, 37'500},                  // within half: a sixteenth less
             {160'000, 0, 150'000},                     // prompt
             {21'000, 0, kMinSleepMarginNs},            // down to the floor
             {kMinSleepMarginNs, 0, kMinSleepMarginNs}  // and no further
         })
        EXPECT_EQ(adapted_margin(c.margin, c.overshoot), c.after) << c.margin << " " << c.overshoot;
}

// A margin a busy stretch grew to its cap comes back to the floor once the
// wakes are prompt again, within a few dozen holds.
TEST(SleepingHold, APromptClockShrinksAGrownMargin)
{
    Hold h;
    h.port.sleep_margin_ns = kMaxSleepMarginNs;
    int holds = 0;
    while (h.port.sleep_margin_ns > kMinSleepMarginNs && holds < 100) {
        h.hold(17000);
        ++holds;
    }
    EXPECT_EQ(h.port.sleep_margin_ns, kMinSleepMarginNs);
    EXPECT_LT(holds, 50);
    EXPECT_EQ(h.bus.sleeps, holds);
}

TEST(SleepingHold, NoSleepWithoutAMargin)
{
    Hold h;
    h.port.sleep_margin_ns = 0;  // --busy-wait
    h.hold(17000);
    EXPECT_EQ(h.bus.sleeps, 0);
    EXPECT_EQ(h.bus.accesses, 17001);  // the count, and one: 17 ms from the first
    EXPECT_EQ(h.bus.now(), 17'001'000);
}

// ---- the real-time class ------------------------------------------------------

// Records what the holds ask of it, with the bus's time and access count.
class FakeRealtime : public RealtimeClass {
public:
    FakeRealtime(PacedBus& bus, bool allowed) : bus_(bus), allowed_(allowed) {}
    bool enter() override
    {
        calls += "enter@" + std::to_string(bus_.sleeps) + " ";
        return allowed_;
    }
    void leave() override { calls += "leave@" + std::to_string(bus_.accesses) + " "; }
    std::string calls;

private:
    PacedBus& bus_;
    bool allowed_;
};

// A hold that sleeps enters the class before its sleep (no sleep yet) and
// leaves it kLeaveAheadNs before its end (its last 10 writes, at 1 us
// each, are made outside it); one refused never leaves.
TEST(RealtimeHold, FromTheSleepToJustBeforeTheEnd)
{
    for (const bool allowed : {true, false}) {
        Hold h;
        FakeRealtime rt(h.bus, allowed);
        h.port.realtime = &rt;
        h.hold(17000);
        EXPECT_EQ(rt.calls, allowed ? "enter@0 leave@11 " : "enter@0 ") << allowed;
        EXPECT_EQ(h.bus.accesses, 21);
        EXPECT_EQ(h.bus.now(), 17'001'000);
    }
}

// A wake too late for the class to be left ahead: it is left after the
// last access.
TEST(RealtimeHold, LeftAfterALateWake)
{
    Hold h;
    h.bus.overshoot = 30'000;
    FakeRealtime rt(h.bus, true);
    h.port.realtime = &rt;
    h.hold(17000);
    EXPECT_EQ(rt.calls, "enter@0 leave@9 ");
    EXPECT_EQ(h.bus.accesses, 1 + kLeastAccesses);
}

// A margin grown past kMaxOrdinaryMarginNs is spun in full only under the
// class: an ordinary thread wakes that short time before the end.
TEST(RealtimeHold, OnlyItSpinsALongMargin)
{
    for (const bool allowed : {true, false}) {
        Hold h;
        h.port.sleep_margin_ns = 200'000;
        FakeRealtime rt(h.bus, allowed);
        h.port.realtime = &rt;
        h.hold(17000);
        EXPECT_EQ(h.bus.accesses, allowed ? 1 + 200 : 1 + 50) << allowed;
        EXPECT_EQ(h.bus.now(), 17'001'000);
    }
}

// Holds shorter than kRealtimeHoldNs (the receiver's settle and
// acknowledge) sleep in the ordinary class, by its margin, however far the
// margin grew: they go on sleeping, and their prompt wakes take the margin
// back. From kRealtimeHoldNs on, a hold sleeps under the class.
TEST(RealtimeHold, OnlyForHoldsOfHalfAMillisecondOrMore)
{
    struct Case {
        std::int64_t count;  // us
        const char* calls;
        std::int64_t accesses;  // the first, and the finish after the wake
    };
    for (const Case& c : std::vector<Case>{{167, "", 1 + 50},
                                           {kRealtimeHoldNs / 1000 - 1, "", 1 + 50},
                                           {kRealtimeHoldNs / 1000, "enter@0 leave@191 ", 1 + 200}}) {
        Hold h;
        h.port.sleep_margin_ns = 200'000;
        FakeRealtime rt(h.bus, true);
        h.port.realtime = &rt;
        h.hold(c.count);
        EXPECT_EQ(rt.calls, c.calls) << c.count;
        EXPECT_EQ(h.bus.sleeps, 1) << c.count;
        EXPECT_EQ(h.bus.accesses, c.accesses) << c.count;
        EXPECT_EQ(h.bus.now(), 1000 + c.count * 1000) << c.count;
        EXPECT_LT(h.port.sleep_margin_ns, 200'000) << c.count;  // the wake was prompt
    }
}

// A class refused once is not asked again, and the holds after it wake by
// the ordinary margin.
TEST(RealtimeHold, RefusedOnceNeverAskedAgain)
{
    Hold h;
    h.port.sleep_margin_ns = 200'000;
    FakeRealtime rt(h.bus, false);
    h.port.realtime = &rt;
    h.hold(17000);
    h.hold(17000);
    EXPECT_EQ(rt.calls, "enter@0 ");
    EXPECT_EQ(h.port.realtime, nullptr);
    EXPECT_EQ(h.bus.accesses, 2 * (1 + 50));
}

// Busy waits never run under it: holds too short to sleep, holds with
// --busy-wait, and the receiver's clocked waits.
TEST(RealtimeHold, NeverForABusyWait)
{
    Hold h;
    FakeRealtime rt(h.bus, true);
    h.port.realtime = &rt;
    h.hold(39);
    clocked_wait(h.port, 1000, [&] {
        h.bus.in();
        return false;
    });
    counted_wait(h.port, 1000, [&] {
        h.bus.in();
        return false;
    });
    h.port.sleep_margin_ns = 0;
    h.hold(17000);
    EXPECT_EQ(rt.calls, "");
}

// The fourth-latest wake of the start-up sleeps and half as much again,
// within the floor and the cap.
TEST(SleepMargin, MeasuredFromTheMachinesOvershoot)
{
    for (const auto& [overshoot, margin] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{60'000, 90'000},
                                                            {0, kMinSleepMarginNs},
                                                            {2'000'000, kMaxSleepMarginNs}}) {
        PacedBus bus(1000);
        bus.overshoot = overshoot;
        HostWaits port{bus, 1000};
        measure_sleep_margin(port);
        EXPECT_EQ(port.sleep_margin_ns, margin) << overshoot;
        EXPECT_EQ(bus.sleeps, kMarginSleeps);
        EXPECT_EQ(bus.accesses, 0);  // the port is not touched
    }
}

// The start-up sleeps run under the class, when there is one, as the holds'
// wakes will.
TEST(SleepMargin, MeasuredUnderTheRealtimeClass)
{
    PacedBus bus(1000);
    HostWaits port{bus, 1000};
    FakeRealtime rt(bus, true);
    port.realtime = &rt;
    measure_sleep_margin(port);
    EXPECT_EQ(rt.calls, "enter@0 leave@0 ");
    EXPECT_EQ(bus.sleeps, kMarginSleeps);
}

}  // namespace

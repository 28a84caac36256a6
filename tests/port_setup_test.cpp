#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "link/port_setup.h"
#include "sim_session.h"
#include "terminal/start_up.h"

namespace {

struct ArgCase {
    std::vector<const char*> args;  // after the program name
    bool ok;
    std::uint16_t port;
};

void PrintTo(const ArgCase& c, std::ostream* os)
{
    for (const char* a : c.args)
        *os << '\'' << a << "' ";
}

class PortArgument : public testing::TestWithParam<ArgCase> {};

TEST_P(PortArgument, SelectsOrRefuses)
{
    const ArgCase& c = GetParam();
    auto sim = make_sim();
    std::vector<const char*> argv{"lpterm"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const bool ok = select_port(sim->s.port, static_cast<int>(argv.size()), argv.data(), sim->out.file());
    EXPECT_EQ(ok, c.ok);
    char expected[200] = "";  // a chosen port is announced once reached
    if (ok) {
        EXPECT_EQ(sim->s.port.port_base, c.port);
    } else {
        std::snprintf(expected, sizeof expected,
                      "*** Stubbornly refusing bogus argument '%s' as a lpt address.\nProgram terminated.\n",
                      c.args[0]);
    }
    EXPECT_EQ(sim->out.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PortArgument,
    testing::Values(
        // Given ports are taken unprobed: the simulated device answers at 0x378 only.
        ArgCase{{"3bc"}, true, 0x3BC}, ArgCase{{"0x278"}, true, 0x278}, ArgCase{{"0X3BC"}, true, 0x3BC},
        ArgCase{{"378h"}, true, 0x378}, ArgCase{{"10378"}, true, 0x378}, ArgCase{{"  +378"}, true, 0x378},
        ArgCase{{"-fc88"}, true, 0x378}, ArgCase{{"123456789abcdef0278"}, true, 0x278},
        ArgCase{{"37"}, false, 0}, ArgCase{{"0"}, false, 0}, ArgCase{{"0x"}, false, 0},
        ArgCase{{"lpt1"}, false, 0}, ArgCase{{""}, false, 0}, ArgCase{{"-378"}, false, 0},
        // Two or more arguments are ignored and the port is probed.
        ArgCase{{"3bc", "278"}, true, 0x378}, ArgCase{{"a", "b", "c"}, true, 0x378}, ArgCase{{}, true, 0x378}));

// A bus on which chosen addresses read back what was written.
class FakeBus : public PortIo {
public:
    explicit FakeBus(std::vector<std::uint16_t> present) : present_(std::move(present)) {}
    void out(std::uint16_t a, std::uint8_t v) override
    {
        log.push_back({a, v, true});
        latch_[a] = v;
    }
    std::uint8_t in(std::uint16_t a) override
    {
        log.push_back({a, 0, false});
        for (auto p : present_)
            if (p == a)
                return latch_[a];
        return 0xFF;
    }
    struct Access {
        std::uint16_t address;
        std::uint8_t value;
        bool write;
        bool operator==(const Access&) const = default;
    };
    std::vector<Access> log;

private:
    std::vector<std::uint16_t> present_;
    std::map<std::uint16_t, std::uint8_t> latch_;
};

TEST(FindPort, TriesCandidatesInOrderWithBothPatterns)
{
    FakeBus bus({0x3BC, 0x278});
    EXPECT_EQ(find_port(bus), 0x278);
    const std::vector<FakeBus::Access> expected{
        {0x378, 0x55, true}, {0x378, 0, false}, {0x378, 0xAA, true}, {0x378, 0, false},
        {0x278, 0x55, true}, {0x278, 0, false}, {0x278, 0xAA, true}, {0x278, 0, false},
    };
    EXPECT_EQ(bus.log, expected);
}

TEST(FindPort, StuckLinesFailTheProbe)
{
    // Lines that read 0x55 whatever is written pass the first pattern only.
    class Stuck : public PortIo {
        void out(std::uint16_t, std::uint8_t) override {}
        std::uint8_t in(std::uint16_t) override { return 0x55; }
    } stuck;
    EXPECT_FALSE(probe_port(stuck, 0x378));
    EXPECT_EQ(find_port(stuck), 0);
}

TEST(IsCandidatePort, OnlyTheThreeAddresses)
{
    for (std::uint16_t a : {0x378, 0x278, 0x3BC})
        EXPECT_TRUE(is_candidate_port(a));
    for (std::uint16_t a : {0x0, 0x37, 0x379, 0x3BD, 0xFFFF})
        EXPECT_FALSE(is_candidate_port(a));
}

TEST(SelectPort, NoPortAnswering)
{
    FakeBus empty({});
    VirtualClock clock;
    Port port{empty, clock};
    CapturedStream out;
    const char* argv[] = {"lpterm"};
    EXPECT_FALSE(select_port(port, 1, argv, out.file()));
    EXPECT_EQ(out.text(), "Printer port not found.\nProgram terminated.\n");
}

// A clock that advances only with port accesses: `per_ms` accesses make a
// millisecond, and a reading of it costs as much as an access.
class AccessClock : public Clock, public PortIo {
public:
    explicit AccessClock(std::int64_t per_ms) : per_ms_(per_ms) {}
    std::int64_t millis() override { return ++accesses_ / per_ms_; }
    std::int64_t fine_ns() override { return accesses_ * 1'000'000 / per_ms_; }
    void out(std::uint16_t, std::uint8_t) override { ++accesses_; }
    std::uint8_t in(std::uint16_t) override { return ++accesses_, 0; }
    std::int64_t accesses_ = 0;

private:
    std::int64_t per_ms_;
};

TEST(CalibrateDly, CountsTheLastRunNotTheSum)
{
    // n doubles from 10 to 640 units before a run lasts 500 ms; summing every
    // run would give about twice the rate.
    for (std::int64_t per_ms : {100, 1000, 12345}) {
        AccessClock bus(per_ms);
        Port port{bus, bus};
        CapturedStream out;
        calibrate_dly(port, out.file());
        EXPECT_NEAR(port.dly, per_ms, per_ms / 100 + 2) << per_ms;
        EXPECT_EQ(out.text(), "dly = " + std::to_string(port.dly) + " for 1ms\n");
    }
}

TEST(StartUp, DeterministicOnTheVirtualClock)
{
    auto sim = make_sim();
    const char* argv[] = {"lpterm-sim"};
    ASSERT_TRUE(start_up(sim->s, 1, argv));
    EXPECT_EQ(sim->s.port.dly, 1001);
    EXPECT_EQ(sim->out.text(), "Using printer port at 0x0378\ndly = 1001 for 1ms\n");
    EXPECT_EQ(sim->device().ecr(), 0x20);
    EXPECT_EQ(sim->device().lines(), 0);
    // The probe's 0xAA is a glitch, not a character.
    EXPECT_TRUE(sim->device().keys().empty());
    EXPECT_EQ(sim->device().glitches(), 1);

    // set_output_mode, then the F2 and F1 pulses of 40 ms each.
    std::vector<CtrlRun> runs = sim->device().ctrl_runs();
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].value, 0x0D);
    EXPECT_EQ(runs[1].value, 0x05);
    EXPECT_EQ(runs[1].length, 40 * 1001);
    EXPECT_EQ(runs[2].value, 0x0D);
    EXPECT_EQ(runs[2].length, 2);
    EXPECT_EQ(runs[3].value, 0x0B);
    EXPECT_EQ(runs[3].length, 40 * 1001);
    EXPECT_EQ(runs[4].value, 0x0D);
}

TEST(CtrlPulse, NoActiveLevelWithoutDly)
{
    auto sim = make_sim();
    sim->ready(0);
    ctrl_pulse(sim->s.port, 0x0D, 0x0B);
    ASSERT_EQ(sim->device().ctrl_runs().size(), 1u);
    EXPECT_EQ(sim->device().ctrl_runs()[0].value, 0x0D);
}

TEST(LineModes, DirectionFollowsControlBit5)
{
    auto sim = make_sim();
    sim->ready();
    out_data(sim->s.port, 0x5A);
    set_input_mode(sim->s.port);
    EXPECT_EQ(sim->device().ctrl(), 0x2D);
    EXPECT_EQ(in_data(sim->s.port), 0xFF);  // nobody drives
    set_output_mode(sim->s.port);
    EXPECT_EQ(sim->device().ctrl(), 0x0D);
    EXPECT_EQ(in_data(sim->s.port), 0x00);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "bus_backend.h"
#include "hold_time.h"
#include "link/calibration.h"
#include "link/control_lines.h"
#include "link/port_choice.h"
#include "platform/pc_port.h"
#include "platform/register_lines.h"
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
    const std::string chosen = sim->selected(argv);
    EXPECT_EQ(!chosen.empty(), c.ok);
    char expected[200] = "";  // a chosen port is announced once reached
    if (c.ok) {
        char name[8];
        std::snprintf(name, sizeof name, "0x%.4X", static_cast<unsigned>(c.port));
        EXPECT_EQ(chosen, name);
    } else {
        std::snprintf(expected, sizeof expected,
                      "*** Stubbornly refusing bogus argument '%s' as a lpt address.\nProgram terminated.\n",
                      c.args[0]);
    }
    EXPECT_EQ(sim->out.text(), expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, PortArgument,
                         testing::Values(
                             // Given ports are taken unprobed: the simulated device answers at 0x378 only.
                             ArgCase{{"3bc"}, true, 0x3BC}, ArgCase{{"0x278"}, true, 0x278},
                             ArgCase{{"0X3BC"}, true, 0x3BC}, ArgCase{{"378h"}, true, 0x378},
                             ArgCase{{"10378"}, true, 0x378}, ArgCase{{"  +378"}, true, 0x378},
                             ArgCase{{"-fc88"}, true, 0x378}, ArgCase{{"0000000000000000000000278"}, true, 0x278},
                             ArgCase{{"fffffffffffc0378"}, true, 0x378},   // the most digits that fit
                             ArgCase{{"-fffffffffffffc88"}, true, 0x378},  // fits, then negated
                             // More digits than fit read as the largest value, whose low 16 bits
                             // are 0xFFFF, sign or not.
                             ArgCase{{"10000000000000378"}, false, 0}, ArgCase{{"123456789abcdef0278"}, false, 0},
                             ArgCase{{"-1000000000000fc88"}, false, 0}, ArgCase{{"+10000000000000378h"}, false, 0},
                             ArgCase{{"37"}, false, 0}, ArgCase{{"0"}, false, 0}, ArgCase{{"0x"}, false, 0},
                             ArgCase{{"lpt1"}, false, 0}, ArgCase{{""}, false, 0}, ArgCase{{"-378"}, false, 0},
                             // Two or more arguments are ignored and the port is probed.
                             ArgCase{{"3bc", "278"}, true, 0x378}, ArgCase{{"a", "b", "c"}, true, 0x378},
                             ArgCase{{}, true, 0x378}));

// A bus on which chosen bases read back what was written, with every access
// logged by its address.
class FakeBus : public AddressBus {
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

// The table of one backend over `bus`, the kernel listing `listed`.
struct BusTable {
    VirtualClock clock;
    CapturedStream notes;
    BusBackend backend;
    PortTable table;
    BusTable(AddressBus& bus, std::vector<std::uint16_t> listed = {})
        : backend(bus, clock, std::move(listed)), table(
                                                      {&backend}, [] { return Error(); }, notes.file())
    {}
    std::string found()
    {
        Result<ChosenPort> chosen = table.find_port();
        return chosen.ok() ? chosen.value.name : "";
    }
};

TEST(FindPort, TriesCandidatesInOrderWithBothPatterns)
{
    FakeBus bus({0x3BC, 0x278});
    EXPECT_EQ(BusTable(bus).found(), "0x0278");
    const std::vector<FakeBus::Access> expected{
        {0x378, 0x55, true}, {0x378, 0, false}, {0x378, 0xAA, true}, {0x378, 0, false},
        {0x278, 0x55, true}, {0x278, 0, false}, {0x278, 0xAA, true}, {0x278, 0, false},
    };
    EXPECT_EQ(bus.log, expected);
}

TEST(FindPort, StuckLinesFailTheProbe)
{
    // Lines that read 0x55 whatever is written pass the first pattern only.
    class Stuck : public AddressBus {
        void out(std::uint16_t, std::uint8_t) override {}
        std::uint8_t in(std::uint16_t) override { return 0x55; }
    } stuck;
    EXPECT_EQ(BusTable(stuck).found(), "");
}

// The system's ports come after the three, in its order, each once.
TEST(ProbingOrder, TheListedPortsAfterTheCandidates)
{
    const std::vector<std::uint16_t> expected{0x378, 0x278, 0x3BC, 0xDC00, 0xE000};
    EXPECT_EQ(probing_order({0xDC00, 0x278, 0, 0xE000, 0xDC00}), expected);
    FakeBus bus({0xE000});
    EXPECT_EQ(BusTable(bus, {0xDC00, 0x278, 0, 0xE000, 0xDC00}).found(), "0xE000");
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
    BusTable bus(empty);
    CapturedStream out;
    const char* argv[] = {"lpterm"};
    const Result<ChosenPort> chosen = select_port(bus.table, 1, argv, out.file());
    ASSERT_FALSE(chosen.ok());
    report_fatal(out.file(), chosen.error);
    EXPECT_EQ(out.text(), "Printer port not found.\nProgram terminated.\n");
}

// A clock that advances only with port accesses: `per_ms` accesses make a
// millisecond, and a reading of it costs as much as an access. From access
// `change_at` on (a millisecond's edge), `later_per_ms` make one.
class AccessClock : public Clock, public PortRegisters {
public:
    explicit AccessClock(std::int64_t per_ms, std::int64_t change_at = INT64_MAX, std::int64_t later_per_ms = 1)
        : per_ms_(per_ms), change_at_(change_at), later_per_ms_(later_per_ms)
    {}
    std::int64_t millis() override { return at(++accesses_); }
    std::int64_t fine_ns() override { return accesses_ * 1'000'000 / per_ms_; }
    void sleep_until_ns(std::int64_t deadline) override
    {
        accesses_ = std::max(accesses_, (deadline * per_ms_ + 999'999) / 1'000'000);
    }
    void out(Reg, std::uint8_t) override { ++accesses_; }
    std::uint8_t in(Reg) override { return ++accesses_, 0; }
    Error failure() const override { return {}; }
    std::int64_t accesses_ = 0;

private:
    std::int64_t at(std::int64_t a) const
    {
        return a < change_at_ ? a / per_ms_ : change_at_ / per_ms_ + (a - change_at_) / later_per_ms_;
    }
    std::int64_t per_ms_;
    std::int64_t change_at_;
    std::int64_t later_per_ms_;
};

std::int32_t calibrated(AccessClock& bus)
{
    RegisterLines lines(bus, bus);
    Port port{&lines, bus};
    CapturedStream out;
    calibrate_dly(port, out.file());
    EXPECT_EQ(out.text(), "dly = " + std::to_string(port.dly) + " for 1ms\n");
    return port.dly;
}

TEST(CalibrateDly, CountsTheLastRunNotTheSum)
{
    // n doubles from 10 to 640 units before a run lasts 500 ms; summing every
    // run would give about twice the rate. The values are exact: the clock
    // readings cost accesses too, and the units added while the clock still
    // shows the end time, the elapsed time up to the next reading and the + 1
    // each move some of them.
    struct Case {
        std::int64_t per_ms;
        std::int32_t dly;
    };
    for (const Case c :
         {Case{3, 3}, Case{7, 7}, Case{100, 101}, Case{997, 998}, Case{1000, 1001}, Case{12345, 12346}}) {
        AccessClock bus(c.per_ms);
        const std::int32_t dly = calibrated(bus);
        EXPECT_NEAR(dly, c.per_ms, c.per_ms / 100 + 2) << c.per_ms;
        EXPECT_EQ(dly, c.dly) << c.per_ms;
    }
}

// At 128 accesses a millisecond the run of 640 units lasts exactly 500 ms:
// it is the one that counts, though the port then turns twice as fast.
TEST(CalibrateDly, ARunOfExactly500MsEndsTheDoubling)
{
    AccessClock bus(128, 998 * 128, 256);
    EXPECT_EQ(calibrated(bus), 129);
}

TEST(StartUp, DeterministicOnTheVirtualClock)
{
    auto sim = make_sim();
    const char* argv[] = {"lpterm-sim"};
    ASSERT_TRUE(start_reported(sim->s, sim->ports.table(), 1, argv));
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
    EXPECT_TRUE(held_for(runs[1].ns, 40 * nominal_at_1001(1001)));
    EXPECT_EQ(runs[2].value, 0x0D);
    EXPECT_EQ(runs[2].length, 2);
    EXPECT_EQ(runs[3].value, 0x0B);
    EXPECT_TRUE(held_for(runs[3].ns, 40 * nominal_at_1001(1001)));
    EXPECT_EQ(runs[4].value, 0x0D);
}

TEST(CtrlPulse, NoActiveLevelWithoutDly)
{
    auto sim = make_sim();
    sim->ready(0);
    f1_pulse(sim->s.port);
    ASSERT_EQ(sim->device().ctrl_runs().size(), 1u);
    EXPECT_EQ(sim->device().ctrl_runs()[0].value, 0x0D);
}

TEST(LineModes, DirectionFollowsControlBit5)
{
    auto sim = make_sim();
    sim->ready();
    sim->lines.drive_data(0x5A);
    set_input_mode(sim->s.port);
    EXPECT_EQ(sim->device().ctrl(), 0x2D);
    EXPECT_EQ(sim->lines.read_data(), 0xFF);  // nobody drives
    set_output_mode(sim->s.port);
    EXPECT_EQ(sim->device().ctrl(), 0x0D);
    EXPECT_EQ(sim->lines.read_data(), 0x00);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "device_lines.h"
#include "link/receiver.h"

namespace {

// The PC's side of the port, one register access each: the device is
// tested at its registers.
struct Pc {
    SimPort& port;
    std::uint8_t in() { return port.in(Reg::Data); }
    void data(std::uint8_t v) { port.out(Reg::Data, v); }
    void ctrl(std::uint8_t v) { port.out(Reg::Control, v); }
    void release()
    {
        data(0);
        ctrl(kCtrlInput);
    }
    void drive()
    {
        data(0);
        ctrl(kCtrlIdle);
    }
};

TEST(SimMemory, StartsWithItsPattern)
{
    SimDevice d;
    for (const unsigned a : {0x0000u, 0x00FFu, 0x1234u, 0xFF00u, 0xFFFFu})
        EXPECT_EQ(d.peek(static_cast<std::uint16_t>(a)), ((a >> 8) ^ a) & 0xFF) << a;
}

struct MonitorCase {
    const char* name;
    std::vector<std::string> lines;
    std::uint16_t address;                                      // the current address afterwards
    std::vector<std::pair<std::uint16_t, std::uint8_t>> bytes;  // memory afterwards
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.name; }

class Monitor : public testing::TestWithParam<MonitorCase> {};

TEST_P(Monitor, Lines)
{
    auto sim = make_sim();
    sim->ready();
    sim->device().recording = false;  // the monitor works without the record
    for (const std::string& l : GetParam().lines)
        type_line(*sim, l);
    EXPECT_EQ(sim->device().address(), GetParam().address);
    for (const auto& [a, b] : GetParam().bytes)
        EXPECT_EQ(sim->device().peek(a), b) << std::hex << a;
    EXPECT_EQ(sim->device().send_state(), SendState::Idle);
}

// Memory starts as (a >> 8) ^ (a & 0xFF): 2000 holds 20, 2001 holds 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, Monitor,
    testing::Values(
        MonitorCase{"Address", {"1234"}, 0x1234, {}}, MonitorCase{"ShortAddressWithBlanks", {"  ab "}, 0x00AB, {}},
        MonitorCase{"EmptyLineChangesNothing", {"1234", ""}, 0x1234, {}},
        MonitorCase{"DataFromTheAddress",
                    {"2000", ": 01 02", ": 03"},
                    0x2003,
                    {{0x1FFF, 0x1F ^ 0xFF}, {0x2000, 1}, {0x2001, 2}, {0x2002, 3}, {0x2003, 0x23}}},
        MonitorCase{"DataWithoutBlankAfterColon", {"2000", ":AB  cd"}, 0x2002, {{0x2000, 0xAB}, {0x2001, 0xCD}}},
        MonitorCase{"DataWraps", {"FFFF", ": 11 22"}, 0x0001, {{0xFFFF, 0x11}, {0x0000, 0x22}}},
        MonitorCase{"BadPairIgnoresTheLine", {"2000", ": 01 2 03"}, 0x2000, {{0x2000, 0x20}, {0x2001, 0x21}}},
        MonitorCase{"LongPairIgnoresTheLine", {"2000", ": 012"}, 0x2000, {{0x2000, 0x20}}},
        MonitorCase{"FiveDigitsIgnored", {"1234", "12345"}, 0x1234, {}},
        MonitorCase{"TwoAddressesIgnored", {"1234", "12 34"}, 0x1234, {}},
        MonitorCase{"TextIgnored", {"1234", "10 PRINT \"HI\"", "X"}, 0x1234, {}},
        MonitorCase{"UploadNeedsTwoAddresses", {"U 1000"}, 0x0000, {}},
        MonitorCase{"TooLongLineIgnored", {"2000", ": " + std::string(300, ' ') + "01"}, 0x2000, {{0x2000, 0x20}}}),
    [](const testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.name); });

// Drives the PC's side of a block by hand and returns the bytes sent; ends
// in output direction.
std::vector<std::uint8_t> take_block(SimSession& sim, std::size_t limit = 1 << 20)
{
    Pc p{sim.port};
    std::vector<std::uint8_t> bytes;
    p.release();
    for (std::size_t n = 0; n < 2 * limit; ++n) {
        const std::uint8_t v = p.in();
        if ((v & 0x30) != (n % 2 == 0 ? 0x10 : 0x20))
            break;
        if (n % 2 == 0)
            bytes.push_back(static_cast<std::uint8_t>(v << 4));
        else
            bytes.back() |= v & 0x0F;
        p.data(0);
        p.ctrl(kCtrlIdle);
        p.ctrl(kCtrlInput);
    }
    p.drive();
    return bytes;
}

std::uint16_t check_of(const std::vector<std::uint8_t>& b, std::size_t n) { return check_value(b.data(), n); }

TEST(SimSending, BlockRunsToTheEndOfTheLastPageAndEndsWithItsCheck)
{
    for (const auto& [request, first, length] :
         {std::tuple{"U 1234 1234", 0x1234, 0xCC}, std::tuple{"U 20F0 1F80", 0x1F80, 0x180},
          std::tuple{"U FFF8 FFFF", 0xFFF8, 8}, std::tuple{"U 0 0", 0x0000, 0x100}}) {
        auto sim = make_sim();
        sim->ready();
        type_line(*sim, request);
        EXPECT_EQ(sim->device().send_state(), SendState::Requested);
        const std::vector<std::uint8_t> b = take_block(*sim);
        ASSERT_EQ(b.size(), static_cast<std::size_t>(length) + 2) << request;
        EXPECT_EQ(sim->device().block_length(), static_cast<std::uint32_t>(length));
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(b[i], sim->device().peek(static_cast<std::uint16_t>(first + i))) << request << i;
        const std::uint16_t c = check_of(b, length);
        EXPECT_EQ(b[length], c >> 8) << request;
        EXPECT_EQ(b[length + 1], c & 0xFF) << request;
        EXPECT_EQ(sim->device().send_state(), SendState::Idle);
        sim->port.out(Reg::Control, kCtrlInput);
        EXPECT_EQ(sim->device().lines(), 0xFF);  // no longer driven
    }
}

TEST(SimSending, OnlyASwitchAfterARequestStartsABlock)
{
    auto sim = make_sim();
    sim->ready();
    EXPECT_TRUE(take_block(*sim).empty());
    type_line(*sim, "U 1000 1000");
    EXPECT_EQ(take_block(*sim).size(), 258u);
    EXPECT_TRUE(take_block(*sim).empty());  // one request, one block
}

TEST(SimSending, DataTypedAfterTheRequestIsInTheBlock)
{
    auto sim = make_sim();
    sim->ready();
    type_line(*sim, "U 3000 3000");
    type_line(*sim, "3000");
    type_line(*sim, ": AA BB");
    const std::vector<std::uint8_t> b = take_block(*sim);
    ASSERT_EQ(b.size(), 258u);
    EXPECT_EQ(b[0], 0xAA);
    EXPECT_EQ(b[1], 0xBB);
    EXPECT_EQ(check_of(b, 256), b[256] << 8 | b[257]);
}

// Memory kept elsewhere starts as the memory was, and the monitor's stores
// and the blocks sent go there.
TEST(SimMemory, KeptElsewhereItIsThatStorage)
{
    auto sim = make_sim();
    sim->ready();
    type_line(*sim, "3000");
    type_line(*sim, ": 41");
    std::vector<std::uint8_t> storage(SimDevice::kMemorySize, 0xEE);
    sim->device().keep_memory_in(std::span<std::uint8_t, SimDevice::kMemorySize>(storage));
    EXPECT_EQ(storage[0x3000], 0x41);
    EXPECT_EQ(storage[0x1234], 0x12 ^ 0x34);
    type_line(*sim, ": 42");
    EXPECT_EQ(storage[0x3001], 0x42);
    storage[0x3002] = 0x43;
    type_line(*sim, "U 3000 3000");
    const std::vector<std::uint8_t> b = take_block(*sim);
    ASSERT_EQ(b.size(), 0x102u);
    EXPECT_EQ(b[0], 0x41);
    EXPECT_EQ(b[1], 0x42);
    EXPECT_EQ(b[2], 0x43);
    EXPECT_EQ(sim->device().peek(0x3002), 0x43);
}

TEST(SimSending, AnAcknowledgeThatDrivesDataGivesUpTheBlock)
{
    auto sim = make_sim();
    sim->ready();
    type_line(*sim, "U 1000 1000");
    Pc p{sim->port};
    p.release();
    EXPECT_EQ(p.in() & 0x30, 0x10);
    p.data(0x41);  // the PC types instead
    p.ctrl(kCtrlIdle);
    p.ctrl(kCtrlInput);
    EXPECT_EQ(sim->device().send_state(), SendState::Idle);
    EXPECT_EQ(p.in(), 0xFF);
}

// An acknowledge is judged by the lines from the switch to driving on: a
// value the PC wrote while they were released and drives at the switch, or
// one it writes while driving, gives up the block, though the register is 0
// again by the release.
TEST(SimSending, AnAcknowledgeIsJudgedByTheLinesFromTheSwitchOn)
{
    for (const bool at_the_switch : {true, false}) {
        auto sim = make_sim();
        sim->ready();
        type_line(*sim, "U 1000 1000");
        Pc p{sim->port};
        p.release();
        EXPECT_EQ(p.in() & 0x30, 0x10);
        if (at_the_switch) {
            p.data(0x41);
            EXPECT_EQ(sim->device().lines() & 0x30, 0x10);  // still the device's
            p.ctrl(kCtrlIdle);
        } else {
            p.ctrl(kCtrlIdle);
            p.data(0x41);
        }
        EXPECT_EQ(sim->device().lines(), 0x41);
        p.data(0);
        p.ctrl(kCtrlInput);
        EXPECT_EQ(sim->device().send_state(), SendState::Idle) << at_the_switch;
        EXPECT_EQ(p.in(), 0xFF);
    }
}

struct FaultCase {
    const char* name;
    SimFaults faults;
    std::size_t bytes;          // taken by the PC
    std::int64_t changed_byte;  // index of the byte that differs from the clean block, or -1
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ShapeTheBlock)
{
    const FaultCase& c = GetParam();
    auto clean_sim = make_sim();
    clean_sim->ready();
    type_line(*clean_sim, "U 1000 1000");
    const std::vector<std::uint8_t> clean = take_block(*clean_sim);

    auto sim = make_sim();
    sim->ready();
    sim->device().faults = c.faults;
    type_line(*sim, "U 1000 1000");
    const std::vector<std::uint8_t> b = take_block(*sim);
    ASSERT_EQ(b.size(), c.bytes);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::uint8_t want = i < clean.size() ? clean[i]
                                                   : sim->device().peek(static_cast<std::uint16_t>(0x1000 + i - 2));
        if (static_cast<std::int64_t>(i) == c.changed_byte)
            EXPECT_EQ(b[i], want ^ c.faults.flip_mask) << i;
        else
            EXPECT_EQ(b[i], want) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults,
                         testing::Values(FaultCase{"None", {}, 258, -1},
                                         FaultCase{"StopAfterTenNibbles", {.stop_after_nibbles = 10}, 5, -1},
                                         FaultCase{"StopAtOnce", {.stop_after_nibbles = 0}, 0, -1},
                                         FaultCase{"FlipInData", {.flip_byte = 7, .flip_mask = 0x80}, 258, 7},
                                         FaultCase{"FlipInCheck", {.flip_byte = 257, .flip_mask = 0x01}, 258, 257},
                                         FaultCase{"ExtraBytes", {.extra_bytes = 3}, 261, -1},
                                         FaultCase{"HeldLines", {.hold_lines = 0x3F}, 0, -1}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SimSending, LatencyKeepsThePreviousNibble)
{
    auto sim = make_sim();
    sim->ready();
    sim->device().poke(0x1000, 0x5A);
    sim->device().faults.latency_us = 3;
    type_line(*sim, "U 1000 1000");
    Pc p{sim->port};
    p.release();
    const std::uint8_t first[] = {0xFF, 0xFF, 0xFF, 0xD5};
    for (const std::uint8_t w : first)
        EXPECT_EQ(p.in(), w);
    p.data(0);
    p.ctrl(kCtrlIdle);
    p.ctrl(kCtrlInput);
    const std::uint8_t second[] = {0xD5, 0xD5, 0xD5, 0xEA};
    for (const std::uint8_t w : second)
        EXPECT_EQ(p.in(), w);
}

TEST(SimSending, StaleReadsShowTheNewPhaseWithTheOldNibble)
{
    auto sim = make_sim();
    sim->ready();
    sim->device().poke(0x1000, 0x5A);
    sim->device().faults.stale_us = 2;
    type_line(*sim, "U 1000 1000");
    Pc p{sim->port};
    p.release();
    for (const std::uint8_t w : {0xDF, 0xDF, 0xD5, 0xD5})
        EXPECT_EQ(p.in(), w);
    p.data(0);
    p.ctrl(kCtrlIdle);
    p.ctrl(kCtrlInput);
    for (const std::uint8_t w : {0xE5, 0xE5, 0xEA})
        EXPECT_EQ(p.in(), w);
}

}  // namespace

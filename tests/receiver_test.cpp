// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/receiver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device_lines.h"
#include "hold_time.h"
#include "link/control_lines.h"
#include "platform/host_waits.h"
#include "platform/register_lines.h"

namespace {

constexpr std::int32_t kDly = 1001;
constexpr std::int64_t kSettleNs = 166'666;  // the settle and the acknowledge: 1/6 ms
constexpr std::int64_t kSettle = 167;        // ... in accesses at kDly

TEST(CheckValue, KnownValues)
{
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(check_value(abc, 3), 0xFECB);
    EXPECT_EQ(check_value(nullptr, 0), 0xFFFF);
}

RxBlock block_of(std::initializer_list<std::uint8_t> bytes)
{
    RxBlock rx;
    std::copy(bytes.begin(), bytes.end(), rx.rx_buf.begin());
    rx.rx_count = static_cast<std::uint16_t>(bytes.size());
    return rx;
}

TEST(BlockChecksum, GoodBlockPassesAndEveryFlippedBitFails)
{
    RxBlock rx = block_of({'a', 'b', 'c', 0xFE, 0xCB});
    EXPECT_TRUE(block_checksum_ok(rx));
    for (std::size_t i = 0; i < 5; ++i)
        for (int bit = 0; bit < 8; ++bit) {
            rx.rx_buf[i] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_FALSE(block_checksum_ok(rx)) << "byte " << i << " bit " << bit;
            rx.rx_buf[i] ^= static_cast<std::uint8_t>(1 << bit);
        }
}

TEST(BlockChecksum, FewerThanTwoBytesFailWithoutLookingFurther)
{
    // FF FF is the check value of an empty payload: a look past rx_count
    // would find a "good" block.
    for (std::uint16_t count : {0, 1}) {
        RxBlock rx = block_of({0xFF, 0xFF, 0xFF});
        rx.rx_count = count;
        EXPECT_FALSE(block_checksum_ok(rx)) << count;
    }
    EXPECT_TRUE(block_checksum_ok(block_of({0xFF, 0xFF})));
}

// A session whose device has been asked for the block of 1000..10FF
// (memory at 1000 set to 12 34), ready for the PC to switch to input.
std::unique_ptr<SimSession> requested(std::string_view request = "U 1000 1000")
{
    auto sim = make_sim();
    sim->ready(kDly);
    sim->device().poke(0x1000, 0x12);
    sim->device().poke(0x1001, 0x34);
    type_line(*sim, request);
    return sim;
}

TEST(GetNibble, PhasesAlternateAndNibblesMakeBytes)
{
    auto sim = requested();
    Port& p = sim->s.port;
    set_input_mode(p);
    std::uint8_t previous = 0xE0;
    const std::uint8_t want[] = {0xD1, 0xE2, 0xD3, 0xE4};  // 1 (01), 2 (10), 3 (01), 4 (10)
    for (const std::uint8_t w : want) {
        const std::int64_t before = sim->clock.now_us();
        const std::int64_t accesses = sim->port.accesses();
        const std::uint8_t r = get_nibble(p, previous);
        EXPECT_EQ(r, w);
        // Seen on the first poll, then settled for the settle's time, in
        // fewer reads than its count: the clock is read between them.
        EXPECT_TRUE(held_for(1000 * (sim->clock.now_us() - before), kSettleNs));
        EXPECT_GE(sim->port.accesses() - accesses, kLeastAccesses);
        EXPECT_LT(sim->port.accesses() - accesses, kSettle);
        ack_nibble(p);
        previous = (r & PHASE_MASK) == PHASE_LOW ? 0xE0 : r;
    }
}

TEST(AckNibble, DrivesZeroForTheSettleTimeThenReleases)
{
    auto sim = make_sim();
    sim->ready(kDly);
    set_input_mode(sim->s.port);
    sim->device().clear_record();
    ack_nibble(sim->s.port);
    const auto& runs = sim->device().ctrl_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].value, kCtrlIdle);
    EXPECT_TRUE(held_for(runs[0].ns, kSettleNs));
    EXPECT_EQ(runs[1].value, kCtrlInput);
    EXPECT_EQ(sim->device().lines(), 0xFF);  // released
}

// The data register may hold anything when an acknowledge starts: it is the
// acknowledge that drives the lines to 0, and the device takes it.
TEST(AckNibble, DrivesTheLinesLowWhateverTheDataRegisterHeld)
{
    auto sim = requested();
    Port& p = sim->s.port;
    set_input_mode(p);
    const std::uint8_t high = get_nibble(p, 0xE0);
    ASSERT_EQ(high, 0xD1);
    sim->port.out(Reg::Data, 0x41);  // latched, not on the released lines
    EXPECT_EQ(sim->device().lines(), 0xD1);
    ack_nibble(p);
    EXPECT_EQ(sim->device().send_state(), SendState::Sending);
    EXPECT_EQ(sim->device().nibble(), 1);
    EXPECT_EQ(get_nibble(p, high), 0xE2);
}

// A dly that came out low (a busy host, --dly=1) stretches no wait of a
// block: each lasts its time, in a few accesses.
TEST(GetNibble, EachWaitItsTimeWhateverTheDly)
{
    for (const std::int32_t dly : {300, 10, 1}) {
        auto sim = requested();
        sim->lines.set_pace(dly);
        set_input_mode(sim->s.port);
        std::int64_t before = sim->clock.now_us();
        const std::uint8_t high = get_nibble(sim->s.port, 0xE0);
        EXPECT_EQ(high, 0xD1) << dly;
        EXPECT_TRUE(held_for(1000 * (sim->clock.now_us() - before), kSettleNs)) << dly;
        before = sim->clock.now_us();
        ack_nibble(sim->s.port);
        EXPECT_TRUE(held_for(1000 * (sim->clock.now_us() - before), kSettleNs)) << dly;
        sim->device().faults.hold_lines = 0x1A;  // the device stops at phase 01: the poll times out
        before = sim->clock.now_us();
        EXPECT_EQ(get_nibble(sim->s.port, high), 0) << dly;
        EXPECT_TRUE(held_for(1000 * (sim->clock.now_us() - before), 1'000'000)) << dly;
    }
}

// A port whose every access takes 3 us on its own clock, where the
// calibration says 1 us: counted, an acknowledge of 167 writes would last
// half a millisecond; it ends on the clock, its time after its first write.
class SlowBus : public Clock, public PortRegisters {
public:
    std::int64_t millis() override { return now / 1'000'000; }
    std::int64_t fine_ns() override { return now; }
    void sleep_until_ns(std::int64_t deadline) override { now = std::max(now, deadline); }
    void out(Reg, std::uint8_t) override { now += 3000; }
    std::uint8_t in(Reg) override { return now += 3000, 0; }
    Error failure() const override { return {}; }
    std::int64_t now = 0;
};

TEST(AckNibble, EndsOnTheClockOnAPortSlowerThanItsCalibration)
{
    SlowBus bus;
    RegisterLines lines(bus, bus);
    lines.set_pace(1000);
    Port port{&lines, bus, "0x0378", 1000};
    set_input_mode(port);
    const std::int64_t before = bus.now;
    ack_nibble(port);
    const std::int64_t took = bus.now - before;
    EXPECT_GE(took, kSettleNs);
    EXPECT_LT(took, kSettleNs + 5 * 3000);  // a few writes past its time, far from 167 writes' 501 us
}

TEST(GetNibble, ZeroDlyTimesOutAtOnce)
{
    auto sim = requested();
    set_input_mode(sim->s.port);
    sim->lines.set_pace(0);
    const std::int64_t before = sim->port.accesses();
    EXPECT_EQ(get_nibble(sim->s.port, 0xE0), 0);
    EXPECT_EQ(sim->port.accesses(), before);
}

// The read that first shows the new phase may still carry the old nibble:
// the value taken is the last settle read, the settle's time after it.
TEST(GetNibble, TakesTheSettledValue)
{
    for (const auto& [stale, want] :
         {std::pair{1, 0xD1}, std::pair{int(kSettle) - 2, 0xD1}, std::pair{int(kSettle) + 5, 0xDF}}) {
        auto sim = requested();
        sim->device().faults.stale_us = stale;
        set_input_mode(sim->s.port);
        EXPECT_EQ(get_nibble(sim->s.port, 0xE0), want) << stale;  // 0xDF: the undriven lines before
    }
}

struct RestCase {
    int lines;
    std::int64_t nominal_ns;  // of the whole reception
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << "lines 0x" << std::hex << c.lines; }

class RestingLines : public testing::TestWithParam<RestCase> {};

TEST_P(RestingLines, GiveAnEmptyBlock)
{
    auto sim = requested();
    sim->device().faults.hold_lines = GetParam().lines;
    const std::int64_t before = sim->clock.now_us();
    receive_block(sim->s.port, sim->s.rx, nullptr);
    EXPECT_EQ(sim->s.rx.rx_count, 0);
    EXPECT_TRUE(held_for(1000 * (sim->clock.now_us() - before), GetParam().nominal_ns));
}

// In ns: set_input_mode is two writes; a time-out is 1 ms; a nibble taken
// is one poll, the settle and the acknowledge (a write, the settle and the
// release).
constexpr std::int64_t kWriteNs = 999;  // at kDly
INSTANTIATE_TEST_SUITE_P(Phases, RestingLines,
                         testing::Values(RestCase{0x1A, 2 * kWriteNs + kWriteNs + kSettleNs + 2 * kWriteNs + kSettleNs +
                                                            1'000'000},               // 01
                                         RestCase{0x2A, 2 * kWriteNs + 1'000'000},    // 10
                                         RestCase{0x0A, 2 * kWriteNs + 1'000'000},    // 00
                                         RestCase{0x3A, 2 * kWriteNs + 1'000'000}));  // 11

TEST(ReceiveBlock, WholeBlockFromTheDevice)
{
    auto sim = requested("U 1000 1000");
    receive_block(sim->s.port, sim->s.rx, nullptr);
    const RxBlock& rx = sim->s.rx;
    ASSERT_EQ(rx.rx_count, 256 + 2);
    EXPECT_EQ(rx.rx_buf[0], 0x12);
    EXPECT_EQ(rx.rx_buf[1], 0x34);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(rx.rx_buf[i], 0x10 ^ i) << i;
    EXPECT_TRUE(block_checksum_ok(rx));
    EXPECT_EQ(sim->device().ctrl(), kCtrlInput);  // left in input direction
    EXPECT_EQ(sim->device().send_state(), SendState::Idle);
}

TEST(ReceiveBlock, NibblesOneThenTwoStoreTwelve)
{
    auto sim = requested();
    sim->device().poke(0x1000, 0x12);
    sim->device().faults.stop_after_nibbles = 2;
    receive_block(sim->s.port, sim->s.rx, nullptr);
    ASSERT_EQ(sim->s.rx.rx_count, 1);
    EXPECT_EQ(sim->s.rx.rx_buf[0], 0x12);
}

TEST(ReceiveBlock, HalfAByteIsDropped)
{
    auto sim = requested();
    sim->device().faults.stop_after_nibbles = 3;
    receive_block(sim->s.port, sim->s.rx, nullptr);
    EXPECT_EQ(sim->s.rx.rx_count, 1);
}

TEST(ReceiveBlock, DisplaysRowsOfSixteen)
{
    auto sim = requested();
    sim->device().faults.stop_after_nibbles = 34;  // 17 bytes
    receive_block(sim->s.port, sim->s.rx, sim->out.file());
    EXPECT_EQ(sim->out.text(), "\n 12 34 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
                               "\n 00");
}

// Each nibble comes `latency` microseconds after the release; the PC polls
// for the time of dly polls, a millisecond.
TEST(ReceiveBlock, LatencyJustUnderAndOverTheTimeOut)
{
    for (const auto& [latency, count] : {std::pair{kDly - 1, 258}, std::pair{kDly, 0}}) {
        auto sim = requested();
        sim->device().faults.latency_us = latency;
        receive_block(sim->s.port, sim->s.rx, nullptr);
        EXPECT_EQ(sim->s.rx.rx_count, count) << latency;
        EXPECT_EQ(block_checksum_ok(sim->s.rx), count != 0) << latency;
    }
}

// 0000..FFFF is 65,536 bytes and its check: the buffer takes 49,154 and the
// rest is not acknowledged.
TEST(ReceiveBlock, StopsWhenTheBufferIsFull)
{
    auto sim = requested("U 0000 FFFF");
    sim->device().recording = false;
    receive_block(sim->s.port, sim->s.rx, nullptr);
    EXPECT_EQ(sim->s.rx.rx_count, RX_CAPACITY);
    EXPECT_EQ(sim->device().send_state(), SendState::Sending);
    EXPECT_EQ(sim->device().nibble(), 2 * static_cast<std::int64_t>(RX_CAPACITY));
    EXPECT_EQ(sim->s.rx.rx_buf[RX_CAPACITY - 1], ((RX_CAPACITY - 1) >> 8 ^ (RX_CAPACITY - 1)) & 0xFF);
}

}  // namespace

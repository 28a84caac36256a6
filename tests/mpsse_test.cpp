// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated FT232H behind the USB guest test (tests/qemu/mpsse.h,
// tests/qemu/ft232h_pins.h): its MPSSE commands on the simulated device's
// lines, in the chip's own time.
#include "tests/qemu/mpsse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_device.h"

namespace {
constexpr std::int64_t kUs = 1'000'000;  // picoseconds
constexpr std::int64_t kMs = 1000 * kUs;

struct Result {
    std::uint8_t byte;
    std::int64_t ps;
};

// The host's clock is the chip's: nothing waits.
class VirtualPacer : public MpssePacer {
public:
    std::vector<Result> results;
    int flushes = 0;

    bool reach(std::int64_t) override { return true; }
    bool result(std::uint8_t byte, std::int64_t ps) override
    {
        results.push_back({byte, ps});
        return true;
    }
    void flush(std::int64_t) override { ++flushes; }
};

// The other wiring: the data lines on ADBUS, where TCK is.
class MpsseTest : public ::testing::Test {
protected:
    SimDevice device;
    BridgePins pins{device, BridgePins::Wiring::DataOnAdbus};
    Mpsse mpsse{pins};
    VirtualPacer pacer;

    MpsseTest() { mpsse.start(0); }

    std::size_t run(const std::vector<std::uint8_t>& bytes) { return mpsse.run(bytes.data(), bytes.size(), 0, pacer); }
    std::vector<std::uint8_t> results() const
    {
        std::vector<std::uint8_t> out;
        for (const Result& r : pacer.results)
            out.push_back(r.byte);
        return out;
    }
    // TCK at 1 MHz: 60 MHz / ((1 + 29) x 2).
    void one_megahertz() { run({0x8A, 0x86, 29, 0}); }
    // A key as a bridge might send it: strobe and hold clocked, `direction`
    // the data lines' (ADBUS0, TCK, among them or not).
    void key(char c, std::uint8_t direction, int hold_ms = 17)
    {
        const auto code = static_cast<std::uint8_t>(c);
        const auto hold = static_cast<std::uint16_t>(hold_ms * 125 - 1);
        run({0x80, static_cast<std::uint8_t>(code | 0x80), direction, 0x8F, 124, 0, 0x80, code, direction, 0x8F,
             static_cast<std::uint8_t>(hold & 0xFF), static_cast<std::uint8_t>(hold >> 8)});
    }
};

TEST_F(MpsseTest, SetDataBitsDriveTheLinesAndReadBack)
{
    // ACBUS0-3 at AUTO-FEED and INIT high: the PC's idle control value.
    run({0x80, 0xA5, 0xFF, 0x82, 0x06, 0x0F, 0x81, 0x83});
    EXPECT_EQ(device.lines(), 0xA5);
    EXPECT_EQ(device.ctrl(), 0x0D);
    EXPECT_EQ(results(), (std::vector<std::uint8_t>{0xA5, 0xF6}));  // ACBUS4-7 inputs, pulled high

    // No data line driven: the PC port's input direction; nobody drives them.
    run({0x80, 0x00, 0x00, 0x81});
    EXPECT_EQ(device.ctrl(), 0x2D);
    EXPECT_EQ(results().back(), 0xFF);
}

TEST_F(MpsseTest, ACommandWaitsForAllItsBytes)
{
    const std::vector<std::uint8_t> bytes{0x80, 0x12, 0xFF, 0x81};
    EXPECT_EQ(mpsse.run(bytes.data(), 2, 0, pacer), 0u);
    EXPECT_EQ(mpsse.run(bytes.data(), 3, 0, pacer), 3u);
    EXPECT_EQ(Mpsse::command_length(bytes.data() + 3, 1), 1u);
    const std::vector<std::uint8_t> shift{0x19, 0x01, 0x00, 0xAA};  // two bytes out, one of them here
    EXPECT_EQ(Mpsse::command_length(shift.data(), shift.size()), 0u);
}

TEST_F(MpsseTest, ClockingLastsItsClocks)
{
    struct Case {
        std::vector<std::uint8_t> setup;
        std::vector<std::uint8_t> clock;
        std::int64_t ps;
    };
    const Case cases[] = {
        {{}, {0x8E, 0x00}, 2 * 1'000'000'000'000 / 12'000'000},                             // one clock at 6 MHz
        {{0x8A, 0x86, 29, 0}, {0x8F, 124, 0}, kMs},                                         // 1000 clocks at 1 MHz
        {{0x8A, 0x86, 29, 0}, {0x8E, 0x07}, 8 * kUs},                                       // 8 clocks
        {{0x8B, 0x86, 0xFF, 0xFF}, {0x8E, 0x00}, 2 * std::int64_t{65536} * kUs / 12},       // 91.55 Hz
        {{0x8A, 0x86, 0x00, 0x00}, {0x8F, 0xFF, 0xFF}, std::int64_t{524288} * 100'000 / 3}  // 30 MHz
    };
    for (const Case& c : cases) {
        mpsse.start(mpsse.now_ps());
        run(c.setup);
        const std::int64_t before = mpsse.now_ps();
        run(c.clock);
        EXPECT_EQ(mpsse.now_ps() - before, c.ps + static_cast<std::int64_t>(c.clock.size()) * Mpsse::kCyclePs)
            << "clock 0x" << std::hex << int{c.clock[0]};
    }
}

TEST_F(MpsseTest, TckOnAdbus0MovesDataLineD0WhileTheChipClocks)
{
    one_megahertz();
    key('A', 0xFF);
    ASSERT_EQ(device.typed(), "A");
    EXPECT_GE(device.keys()[0].strobe_ns, 1'000'000);  // D7 stays high: the strobe holds
    EXPECT_LT(device.keys()[0].hold_ns, 1'000);        // the first clock ends the hold
    EXPECT_GE(pins.tck_changes(), 17'000);             // 1 MHz, seen once a microsecond
}

TEST_F(MpsseTest, WithAdbus0AnInputClockingLeavesTheLinesStill)
{
    one_megahertz();
    key('A', 0xFE);  // D0 not driven: pulled high, as 'A' has it
    run({0x80, 0x00, 0xFF});
    ASSERT_EQ(device.typed(), "A");
    EXPECT_GE(device.keys()[0].strobe_ns, 1'000'000);
    EXPECT_GE(device.keys()[0].hold_ns, 17'000'000);
    EXPECT_EQ(pins.tck_changes(), 0);
}

TEST_F(MpsseTest, ABadCommandAnswersFaAndTheOpcode)
{
    run({0xAB, 0x80, 0x3C, 0xFF, 0x81, 0x87});
    EXPECT_EQ(results(), (std::vector<std::uint8_t>{0xFA, 0xAB, 0x3C}));
    EXPECT_EQ(mpsse.bad_commands(), std::vector<std::uint8_t>{0xAB});
    EXPECT_EQ(pacer.flushes, 1);
}

TEST_F(MpsseTest, AWaitOnIoEndsWhenTheDeviceMovesGpiol1)
{
    one_megahertz();
    for (const char c : std::string("U 0000 0000\r"))
        key(c, 0xFF, c == '\r' ? 195 : 17);
    ASSERT_EQ(device.send_state(), SendState::Requested);
    device.faults.latency_us = 50;  // the first nibble (D5 low) shows 50 us after the release
    run({0x80, 0x00, 0x00});
    const std::int64_t released = mpsse.now_ps();
    run({0x89, 0x81});
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0] & 0x30, 0x10);  // the high nibble's phase
    const std::int64_t waited = pacer.results[0].ps - released;
    EXPECT_GE(waited, 50 * kUs);
    EXPECT_LT(waited, 50 * kUs + 2 * Mpsse::kWaitStepNs * 1000);
}

// The bridge's cable: data on ACBUS, the control lines on ADBUS4-7.
class BridgeWiringTest : public MpsseTest {
protected:
    BridgePins acbus_pins{device, BridgePins::Wiring::DataOnAcbus};
    Mpsse bridge{acbus_pins};

    BridgeWiringTest() { bridge.start(0); }
    void send(const std::vector<std::uint8_t>& bytes) { bridge.run(bytes.data(), bytes.size(), 0, pacer); }
};

TEST_F(BridgeWiringTest, ClockingLeavesTheDataLinesStillWhateverAdbus0Is)
{
    for (const std::uint8_t adbus_dir : {0xF0, 0xF1}) {
        device.clear_record();
        // AUTO-FEED and INIT high (ADBUS5, ADBUS6): the idle control value.
        send({0x8A, 0x86, 29,   0,    0x80, 0x60, adbus_dir, 0x82, 0xC1, 0xFF, 0x8F, 124,
              0,    0x82, 0x41, 0xFF, 0x8F, 0x4C, 0x08,      0x82, 0x00, 0xFF, 0x83});
        EXPECT_EQ(device.ctrl(), 0x0D);
        ASSERT_EQ(device.typed(), "A");
        EXPECT_GE(device.keys()[0].strobe_ns, 1'000'000);
        EXPECT_GE(device.keys()[0].hold_ns, 17'000'000);
        EXPECT_EQ(results().back(), 0x00);
    }
    EXPECT_EQ(acbus_pins.tck_changes(), 0);
    send({0x82, 0x00, 0x00});
    EXPECT_EQ(device.ctrl(), 0x2D);
}

TEST_F(MpsseTest, DataShiftedOutComesBackThroughTheLoopback)
{
    // TCK, TDI, TMS outputs; clock a byte out LSB first on the -ve edge, read it in.
    run({0x80, 0x08, 0x0B, 0x84, 0x39, 0x00, 0x00, 0x5A, 0x85});
    EXPECT_EQ(results(), std::vector<std::uint8_t>{0x5A});
}
}  // namespace

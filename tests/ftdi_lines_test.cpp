// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge's command stream (platform/linux/ftdi_lines.h) against a
// double of the libftdi calls with an FT232H behind them in virtual time
// (tests/fake_ftdi.h), and the simulated device on its pins: the bytes a
// character, a pulse and a nibble are, what the device sees at the pins
// and for how long, and what a bridge that goes away leaves.
#include "platform/linux/ftdi_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "fake_ftdi.h"
#include "link/control_lines.h"
#include "link/port.h"
#include "link/port_choice.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "link/wire.h"
#include "platform/sim/captured_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int64_t kMs = 1'000'000;

// A bridge opened and started, the simulated device on its pins.
struct Bridge {
    explicit Bridge(std::int64_t usb_ns = 0)
    {
        usb.boards = {FakeBoard{fake_board(1, 5, "FT1ZQ3AB")}};
        usb.usb_ns = usb_ns;
        EXPECT_TRUE(usb.start().ok());
        Result<std::unique_ptr<FtdiChannel>> opened = usb.open("d:1/5", kChannelA);
        EXPECT_TRUE(opened.ok());
        chip = usb.chip;
        lines = std::make_unique<FtdiLines>(std::move(opened.value), clock);
        const Error e = lines->start();
        EXPECT_TRUE(e.ok()) << e.text();
        port.lines = lines.get();
        port.name = "ftdi:FT1ZQ3AB/A";
        device.clear_record();
    }

    // The writes `work` makes, each write's bytes.
    template <typename Work>
    std::vector<Bytes> writes_of(Work&& work)
    {
        const std::size_t before = chip->log.writes.size();
        work();
        return {chip->log.writes.begin() + static_cast<std::ptrdiff_t>(before), chip->log.writes.end()};
    }

    // Types `text` as keys, then a carriage return: a monitor line.
    void type_line(const std::string& text)
    {
        for (const char c : text + "\r")
            send_char(port, tx, nullptr, false, KIND_NONE, static_cast<unsigned char>(c));
    }

    VirtualClock clock;
    SimDevice device;
    SimOnPins on_pins{device};
    FakeFtdi usb{clock, &on_pins};
    FakeChip* chip = nullptr;
    std::unique_ptr<FtdiLines> lines;
    Port port{nullptr, clock, {}, 1000};
    Transmitter tx;
};

// Start-up: the chip in MPSSE mode, found to answer as one, its clock set,
// the control lines idle (AUTO-FEED and INIT high) and the data lines
// released; nothing before the mode.
TEST(BridgeStream, StartUp)
{
    Bridge b;
    EXPECT_EQ(b.chip->log.requests,
              (std::vector<std::string>{"latency 16", "bitmode 00 00", "bitmode 00 02", "purge"}));
    EXPECT_EQ(b.chip->log.writes,
              (std::vector<Bytes>{{0xAA, 0x87},
                                  {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x1D, 0x00, 0x80, 0x60, 0xF0, 0x82, 0x00, 0x00}}));
    EXPECT_EQ(b.chip->pins(), (ChipPins{0x60, 0xF0, 0x00, 0x00}));
    EXPECT_EQ(b.chip->bad_commands, 0);
}

// A chip that is not an MPSSE (or not there) does not answer the probe.
TEST(BridgeStream, AChipThatDoesNotAnswerIsNotStarted)
{
    VirtualClock clock;
    FakeFtdi usb(clock);
    usb.boards = {FakeBoard{fake_board(1, 5, "FT1ZQ3AB")}};
    ASSERT_TRUE(usb.start().ok());
    Result<std::unique_ptr<FtdiChannel>> opened = usb.open("d:1/5", kChannelA);
    ASSERT_TRUE(opened.ok());
    usb.chip->stalled = true;
    FtdiLines lines(std::move(opened.value), clock);
    const Error e = lines.start();
    EXPECT_EQ(e.code(), ETIMEDOUT);
    EXPECT_EQ(e.text(), "the bridge stopped answering: nothing for 2 s beyond its queue");
}

struct CharCase {
    const char* name;
    bool from_file;
    int fast_countdown;
    std::vector<Bytes> first;   // the writes of a first character, 'q'
    std::vector<Bytes> second;  // ... of the one after it, 'r'
    std::int64_t strobe_ns;
    std::int64_t hold_ns;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class BridgeChar : public testing::TestWithParam<CharCase> {};

// A character: its set-up, its strobe and its hold, each one "set data
// bits" on ACBUS with its delay after it (the set-up's a cycle, 8E 00); a
// hold that would leave more than 4 ms queued carries a read sent at once
// 2 ms before its end (or at its start), which the call waits for. The
// device takes the character, and its strobe and hold last their time at
// the pins.
TEST_P(BridgeChar, SetUpStrobeAndHold)
{
    const CharCase& c = GetParam();
    Bridge b;
    b.tx.fast_countdown = c.fast_countdown;
    const auto send = [&](int ch) { send_char(b.port, b.tx, nullptr, c.from_file, KIND_APL, ch); };
    EXPECT_EQ(b.writes_of([&] { send('q'); }), c.first);
    EXPECT_EQ(b.writes_of([&] { send('r'); }), c.second);
    b.lines->set_control(CTRL_IDLE);  // the last hold ends at the next change
    ASSERT_EQ(b.device.typed(), "QR");
    for (const KeyRecord& k : b.device.keys()) {
        EXPECT_EQ(k.strobe_ns, c.strobe_ns) << k.code;
        EXPECT_GE(k.hold_ns, c.hold_ns) << k.code;
    }
    EXPECT_TRUE(b.lines->failure().ok());
}

INSTANTIATE_TEST_SUITE_P(Cases, BridgeChar,
                         testing::Values(
                             // 1 ms is 125 x 8 cycles (8F 7C 00); 17 ms is 15 ms (8F 52 07), the
                             // marker (83 87), then 2 ms (8F F9 00).
                             CharCase{"FromAFile",
                                      true,
                                      0,
                                      {{0x82, 0x51, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD1, 0xFF, 0x8F, 0x7C, 0x00},
                                       {0x82, 0x51, 0xFF, 0x8F, 0x52, 0x07, 0x83, 0x87, 0x8F, 0xF9, 0x00}},
                                      {{0x82, 0x52, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD2, 0xFF, 0x8F, 0x7C, 0x00},
                                       {0x82, 0x52, 0xFF, 0x8F, 0x52, 0x07, 0x83, 0x87, 0x8F, 0xF9, 0x00}},
                                      1 * kMs,
                                      17 * kMs},
                             // 1 ms and 1 ms: within what may be queued, nothing to wait for
                             // until the second character's hold.
                             CharCase{"FromTheKeyboard",
                                      false,
                                      0,
                                      {{0x82, 0x51, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD1, 0xFF, 0x8F, 0x7C, 0x00},
                                       {0x82, 0x51, 0xFF, 0x8F, 0x7C, 0x00}},
                                      {{0x82, 0x52, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD2, 0xFF, 0x8F, 0x7C, 0x00},
                                       {0x82, 0x52, 0xFF, 0x83, 0x87, 0x8F, 0x7C, 0x00}},
                                      1 * kMs,
                                      1 * kMs},
                             // 10 us is 8 cycles (8F 00 00) and 2 (8E 01); the hold 170 us is
                             // 21 x 8 (8F 14 00) and 2 (8E 01).
                             CharCase{"Fast",
                                      true,
                                      1,
                                      {{0x82, 0x51, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD1, 0xFF, 0x8F, 0x00, 0x00, 0x8E, 0x01},
                                       {0x82, 0x51, 0xFF, 0x8F, 0x14, 0x00, 0x8E, 0x01}},
                                      {{0x82, 0x52, 0xFF, 0x8E, 0x00},
                                       {0x82, 0xD2, 0xFF, 0x8F, 0x00, 0x00, 0x8E, 0x01},
                                       {0x82, 0x52, 0xFF, 0x8F, 0x14, 0x00, 0x8E, 0x01}},
                                      10'000,
                                      170'000}),
                         [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

// Over a USB that takes 125 us each way, a file's characters still go at
// their nominal pace: the next change reaches the chip before the hold it
// follows has ended, so no hold at the pins is longer than its time, and
// the host is never more than a few milliseconds ahead of them.
TEST(BridgeStream, AFileGoesAtItsNominalPaceOverASlowBus)
{
    Bridge b(125'000);
    const std::int64_t start = b.chip->chip_ns();
    for (const char c : std::string("WORLD"))
        send_char(b.port, b.tx, nullptr, true, KIND_APL, c);
    const std::int64_t host_done = b.clock.now_us() * 1000;
    b.lines->set_control(CTRL_IDLE);
    ASSERT_EQ(b.device.typed(), "WORLD");
    for (const KeyRecord& k : b.device.keys()) {
        EXPECT_EQ(k.strobe_ns, 1 * kMs);
        EXPECT_GE(k.hold_ns, 17 * kMs);
    }
    // Each hold ends at the next set-up, at its time to the microsecond.
    for (std::size_t i = 0; i + 1 < b.device.keys().size(); ++i)
        EXPECT_EQ(b.device.keys()[i].hold_ns, 17 * kMs) << i;
    EXPECT_LE(b.chip->chip_ns() - start, 5 * 18 * kMs + 1 * kMs);
    EXPECT_LE(b.chip->chip_ns() - host_done, kAheadNs + 1 * kMs);
}

// F1 and F2: every control value is one "set data bits" on ADBUS (the
// four lines move together); the active level stays 40 ms at the pins.
TEST(BridgeStream, PulsesAreOneCommandEachAndLastTheirTime)
{
    for (const bool f1 : {true, false}) {
        Bridge b;
        set_output_mode(b.port);
        b.device.clear_record();
        const std::uint8_t active = f1 ? 0x00 : 0xE0;
        // 38 ms is 4750 x 8 cycles (8F 8D 12), then the marker and 2 ms;
        // the levels alone last a cycle (8E 00).
        EXPECT_EQ(b.writes_of([&] { f1 ? f1_pulse(b.port) : f2_pulse(b.port); }),
                  (std::vector<Bytes>{{0x80, 0x60, 0xF0, 0x8E, 0x00},
                                      {0x80, active, 0xF0, 0x8F, 0x8D, 0x12, 0x83, 0x87, 0x8F, 0xF9, 0x00},
                                      {0x80, 0x60, 0xF0, 0x8E, 0x00}}))
            << f1;
        const std::vector<CtrlRun>& runs = b.device.ctrl_runs();
        ASSERT_EQ(runs.size(), 2u) << f1;  // the idle level was there before
        EXPECT_EQ(runs[0].value, f1 ? 0x0B : 0x05);
        EXPECT_EQ(runs[0].ns, 40 * kMs);
        EXPECT_EQ(runs[1].value, 0x0D);
    }
}

// A nibble: the wait is one request (20 us for the device to answer, read,
// settle, read, send at once), the acknowledge one write (drive 0 for the
// settle) and the release one; 20 us is 2 x 8 cycles (8F 01 00) and 4 (8E
// 03), the settle 167 us, 20 x 8 (8F 13 00) and 7 (8E 06).
TEST(BridgeStream, ANibbleIsOneRoundTrip)
{
    Bridge b;
    b.type_line("U 1000 1000");
    std::vector<Bytes> writes = b.writes_of([&] { set_input_mode(b.port); });
    EXPECT_EQ(writes, (std::vector<Bytes>{{0x82, 0x00, 0xFF, 0x8E, 0x00}, {0x82, 0x00, 0x00, 0x8E, 0x00}}));
    std::uint8_t got = 0;
    writes = b.writes_of([&] { got = get_nibble(b.port, 0xE0); });
    const Bytes wait{0x8F, 0x01, 0x00, 0x8E, 0x03, 0x83, 0x8F, 0x13, 0x00, 0x8E, 0x06, 0x83, 0x87};
    EXPECT_EQ(writes, (std::vector<Bytes>{wait}));
    EXPECT_EQ(got, 0xD1);  // phase 01, the high nibble of 0x10 (memory 0x1000 holds 0x10)
    writes = b.writes_of([&] { ack_nibble(b.port); });
    EXPECT_EQ(writes,
              (std::vector<Bytes>{{0x82, 0x00, 0xFF, 0x8F, 0x13, 0x00, 0x8E, 0x06}, {0x82, 0x00, 0x00, 0x8E, 0x00}}));
    EXPECT_EQ(get_nibble(b.port, got), 0xE0);  // phase 10, the low nibble
}

// The block ends when the device stops: the released lines read high
// (phase 11), and the chip polls them for the time-out, a read every
// settle: the first request and one more of five steps, 1 ms in all.
TEST(BridgeStream, ABlockIsReceivedAndEndsOnTheTimeOut)
{
    Bridge b;
    b.type_line("U 1000 1000");
    RxBlock rx;
    std::vector<Bytes> writes = b.writes_of([&] { receive_block(b.port, rx, nullptr); });
    ASSERT_EQ(rx.rx_count, 0x100 + CHECK_BYTES);
    for (unsigned i = 0; i < 0x100; ++i)
        ASSERT_EQ(rx.rx_buf[i], b.device.peek(static_cast<std::uint16_t>(0x1000 + i))) << i;
    EXPECT_TRUE(block_checksum_ok(rx));
    ASSERT_GE(writes.size(), 2u);
    const Bytes step{0x8F, 0x13, 0x00, 0x8E, 0x06, 0x83};
    Bytes last{0x83};
    for (int i = 0; i < 5; ++i)
        last.insert(last.end(), step.begin(), step.end());
    last.push_back(0x87);
    EXPECT_EQ(writes[writes.size() - 2],
              (Bytes{0x8F, 0x01, 0x00, 0x8E, 0x03, 0x83, 0x8F, 0x13, 0x00, 0x8E, 0x06, 0x83, 0x87}));
    EXPECT_EQ(writes.back(), last);
    EXPECT_TRUE(b.lines->failure().ok());
}

// A long time-out is polled in requests whose answers stay within the
// chip's buffer, for the whole time on the chip's clock.
TEST(BridgeStream, ALongTimeOutIsPolledWithinTheBuffer)
{
    Bridge b;
    b.lines->release_data();
    const std::int64_t start = b.chip->chip_ns();
    std::vector<Bytes> writes;
    writes = b.writes_of([&] { EXPECT_EQ(b.lines->await_data(PHASE_MASK, PHASE_HIGH, 100ms, SETTLE), std::nullopt); });
    EXPECT_GE(b.chip->chip_ns() - start, 100 * kMs);
    for (const Bytes& w : writes)
        EXPECT_LE(std::count(w.begin(), w.end(), 0x83), 257) << w.size();
    EXPECT_GT(writes.size(), 2u);
}

// A device at fault in a whole block: the block comes in, and the check
// value says whether it came right.
TEST(BridgeStream, ADevicesFaultsInABlock)
{
    struct Case {
        const char* name;
        SimFaults faults;
        bool check_ok;
    };
    const Case cases[] = {
        // A nibble that comes later than the wait's first read (a device
        // slow to answer the acknowledge) is seen by the next one, and
        // settled before it is taken.
        {"a late nibble", {.latency_us = 50}, true},
        // A byte sent wrong fails the check value.
        {"a wrong nibble", {.flip_byte = 3, .flip_mask = 0x10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bridge b;
        b.device.faults = c.faults;
        b.type_line("U 1000 1000");
        RxBlock rx;
        receive_block(b.port, rx, nullptr);
        ASSERT_EQ(rx.rx_count, 0x100 + CHECK_BYTES);
        EXPECT_EQ(block_checksum_ok(rx), c.check_ok);
    }
}

// A bridge unplugged in a download: the write that fails loses the port,
// and from then on nothing is written, the lines read 0xFF and a wait for
// a pattern ends at once; the link layer tells it by the bridge's name.
TEST(BridgeStream, UnpluggedMidTransfer)
{
    Bridge b;
    b.chip->writes_before_unplug = 4;
    for (const char c : std::string("ABC"))
        send_char(b.port, b.tx, nullptr, true, KIND_APL, c);
    const Error lost = b.lines->failure();
    EXPECT_EQ(lost.code(), EIO);
    EXPECT_EQ(lost.text(), "the bridge takes no commands (usb bulk write failed): was it unplugged?");
    EXPECT_EQ(b.device.typed(), "A");
    const std::size_t writes = b.chip->log.writes.size();
    const std::int64_t before = b.clock.now_us();
    b.lines->drive_data(0x41, Hold{1ms});
    EXPECT_EQ(b.lines->read_data(), 0xFF);
    EXPECT_EQ(b.lines->await_data(PHASE_MASK, PHASE_HIGH, NIBBLE_TIMEOUT, SETTLE), std::nullopt);
    EXPECT_EQ(b.chip->log.writes.size(), writes);
    EXPECT_LT(b.clock.now_us() - before, 10);
    CapturedStream out;
    EXPECT_EQ(port_lost(b.port, out.file()).text(),
              "*** Lost the printer port at ftdi:FT1ZQ3AB/A: the bridge takes no commands (usb bulk write failed): was "
              "it unplugged?");
}

// Unplugged in a block: the next write or read fails, the block ends there.
TEST(BridgeStream, UnpluggedInABlock)
{
    Bridge b;
    b.type_line("U 1000 10FF");
    b.chip->writes_before_unplug = 40;
    RxBlock rx;
    receive_block(b.port, rx, nullptr);
    EXPECT_LT(rx.rx_count, 20);
    EXPECT_EQ(b.lines->failure().code(), EIO);
    EXPECT_NE(b.lines->failure().text().find("): was it unplugged?"), std::string::npos) << b.lines->failure().text();
}

// A bridge that stops answering: the wait gives up 2 s after the chip's
// queue should have run, and the port is lost.
TEST(BridgeStream, StalledMidTransfer)
{
    Bridge b;
    b.chip->stalled = true;
    const std::int64_t before = b.clock.now_us();
    EXPECT_EQ(b.lines->read_data(), 0xFF);
    EXPECT_EQ(b.lines->failure().code(), ETIMEDOUT);
    EXPECT_GE(b.clock.now_us() - before, kStallNs / 1000);
    EXPECT_LT(b.clock.now_us() - before, kStallNs / 1000 + 20'000);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The block receiver against a device that misbehaves.
//
// Input byte 0 picks the device:
//  even: the simulated device, asked for a block by an upload request and
//        given faults. Bytes 1-15: which faults (bit 0 stop, 1 flip, 2 hold
//        the lines, 3 latency, 4 stale reads, 5 extra bytes, 7 show the
//        bytes), first address, span, then the faults' values; the rest is
//        poked into memory from the first address on.
//  odd:  lines that read whatever the input says. Byte 1 is dly (signed),
//        bytes 2-4 how many reads replay the pattern, byte 5 what the lines
//        read after that, byte 6 show the bytes; the rest is the pattern.
//
// Blocks stay below 1,800 bytes, so that a run takes milliseconds; a full
// receive buffer (49,154 bytes) is left to the unit tests.
//
// Properties, for any device: the reception ends, never stores more than
// its buffer holds, builds each byte from the settled values it
// acknowledged (a byte ends with a nibble of phase 10), shows exactly
// the bytes it stored, and leaves the port in input direction. For the
// simulated device with faults the receiver tolerates (latency under the
// time-out, stale reads within the settle time) the block arrives exactly
// as the device sent it, and a flipped bit always fails the check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "link/control_lines.h"
#include "link/receiver.h"
#include "link/transmitter.h"

namespace {

// The control register's values as a port sees them.
constexpr std::uint8_t kDrive = 0x0D;    // the PC drives the data lines
constexpr std::uint8_t kRelease = 0x2D;  // the data lines released to the device

std::string shown(const RxBlock& rx)
{
    std::string text;
    char buf[8];
    for (std::size_t i = 0; i < rx.rx_count; ++i) {
        if (i % 16 == 0)
            text += "\n";
        std::snprintf(buf, sizeof buf, " %.2X", rx.rx_buf[i]);
        text += buf;
    }
    return text;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// ---- the simulated device with faults -----------------------------------------

constexpr std::size_t kDeviceHeader = 16;

void type_request(fuzz::FuzzSim& sim, std::uint16_t first, std::uint16_t last)
{
    char line[16];
    std::snprintf(line, sizeof line, "U %.4X %.4X\r", first, last);
    std::FILE* quiet = std::fopen("/dev/null", "wb");
    for (const char* c = line; *c != '\0'; ++c)
        send_char(sim.s.port, sim.s.tx, quiet, false, KIND_NONE, static_cast<unsigned char>(*c));
    std::fclose(quiet);
}

void device_with_faults(const std::uint8_t* data, std::size_t size)
{
    if (size < kDeviceHeader)
        return;
    const std::uint8_t which = data[1];
    const std::uint16_t first = be16(data + 2);
    const std::uint32_t span = be16(data + 4) & 0x01FF;
    const auto last = static_cast<std::uint16_t>(std::min<std::uint32_t>(first + span, 0xFFFF));
    SimFaults f;
    if (which & 0x01)
        f.stop_after_nibbles = be16(data + 6);
    if (which & 0x02)
        f.flip_byte = be16(data + 8);
    f.flip_mask = data[10];
    if (which & 0x04)
        f.hold_lines = data[11];
    if (which & 0x08)
        f.latency_us = data[12];
    if (which & 0x10)
        f.stale_us = data[13];
    if (which & 0x20)
        f.extra_bytes = be16(data + 14) & 0x3FF;

    auto sim = fuzz::make_sim();
    sim->ready();
    SimDevice& d = sim->device();
    d.recording = false;
    for (std::size_t i = kDeviceHeader; i < size; ++i)
        d.poke(static_cast<std::uint16_t>(first + i - kDeviceHeader), data[i]);
    type_request(*sim, first, last);
    fuzz::check(d.send_state() == SendState::Requested, "the device took no request");
    d.faults = f;

    fuzz::MemStream display;
    const bool show = (which & 0x80) != 0;
    receive_block(sim->s.port, sim->s.rx, show ? display.file() : nullptr);
    const RxBlock& rx = sim->s.rx;

    const std::int64_t len = (static_cast<std::int64_t>(last) | 0xFF) - first + 1;
    std::int64_t limit = 2 * (len + 2 + f.extra_bytes);
    if (f.stop_after_nibbles >= 0)
        limit = std::min(limit, f.stop_after_nibbles);
    const auto sent = static_cast<std::size_t>(std::min<std::int64_t>(limit / 2, RX_CAPACITY));

    fuzz::check(rx.rx_count <= sent, "more bytes received than the device sent");
    fuzz::check(d.ctrl() == kRelease, "the port is not left in input direction");
    if (show)
        fuzz::check(display.text() == shown(rx), "the bytes shown are not the bytes stored");
    if (f.hold_lines >= 0) {
        fuzz::check(rx.rx_count == 0, "bytes from lines held at one level");
        return;
    }
    // The device's time is a microsecond an access; within the time-out
    // (kDly accesses), and stale for no longer than the settle lasts.
    const bool tolerated = f.latency_us < fuzz::kDly && f.stale_us * fuzz::kNsPerAccess <= SETTLE.count();
    if (!tolerated)
        return;

    std::vector<std::uint8_t> block(static_cast<std::size_t>(len));
    for (std::int64_t i = 0; i < len; ++i)
        block[static_cast<std::size_t>(i)] = d.peek(static_cast<std::uint16_t>(first + i));
    const std::uint16_t check = check_value(block.data(), block.size());
    block.push_back(static_cast<std::uint8_t>(check >> 8));
    block.push_back(static_cast<std::uint8_t>(check & 0xFF));
    for (std::int64_t i = 0; i < f.extra_bytes; ++i)
        block.push_back(d.peek(static_cast<std::uint16_t>(first + len + i)));
    if (f.flip_byte >= 0 && static_cast<std::size_t>(f.flip_byte) < block.size())
        block[static_cast<std::size_t>(f.flip_byte)] ^= f.flip_mask;

    fuzz::check(rx.rx_count == sent, "a tolerated fault lost bytes");
    fuzz::check(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(sent), rx.rx_buf.begin()),
                "a tolerated fault changed bytes");
    const bool flipped = f.flip_byte >= 0 && f.flip_byte < len + 2 && f.flip_mask != 0;
    if (static_cast<std::int64_t>(sent) == len + 2)
        fuzz::check(block_checksum_ok(rx) == !flipped,
                    flipped ? "a flipped bit passed the check" : "a whole block failed its check");
}

// ---- lines at any levels --------------------------------------------------------

class LinePort : public PortRegisters {
public:
    std::vector<std::uint8_t> pattern;
    std::int64_t replay = 0;  // reads that come from the pattern
    std::uint8_t rest = 0xFF;

    std::vector<std::uint8_t> acked;  // the last value read before each acknowledge
    std::uint8_t ctrl = 0;
    bool data_zero_at_ack = true;

    void out(Reg reg, std::uint8_t value) override
    {
        ++accesses_;
        if (reg == Reg::Data)
            data_ = value;
        if (reg != Reg::Control)
            return;
        if (ctrl == kRelease && value == kDrive) {
            acked.push_back(last_read_);
            data_zero_at_ack = data_zero_at_ack && data_ == 0;
        }
        ctrl = value;
    }

    std::uint8_t in(Reg reg) override
    {
        ++accesses_;
        if (reg != Reg::Data)
            return 0xFF;
        last_read_ = reads_ < replay && !pattern.empty() ? pattern[static_cast<std::size_t>(reads_ % pattern.size())]
                                                         : rest;
        ++reads_;
        return last_read_;
    }

    Error failure() const override { return {}; }

    std::int64_t accesses() const { return accesses_; }

private:
    std::int64_t accesses_ = 0;
    std::int64_t reads_ = 0;
    std::uint8_t last_read_ = 0xFF;
    std::uint8_t data_ = 0;
};

constexpr std::size_t kLinesHeader = 7;

void lines_at_any_level(const std::uint8_t* data, std::size_t size)
{
    if (size < kLinesHeader)
        return;
    LinePort io;
    const auto dly = static_cast<std::int8_t>(data[1]);
    io.replay = (data[2] << 16 | data[3] << 8 | data[4]) & 0x3FFFF;
    io.rest = data[5];
    const bool show = data[6] & 1;
    io.pattern.assign(data + kLinesHeader, data + size);
    PacedClock<LinePort> clock(io, dly);
    RegisterLines lines(io, clock);
    lines.set_pace(dly);
    Port port{&lines, clock, "0x0378", dly};
    auto rx = std::make_unique<RxBlock>();
    fuzz::MemStream display;

    receive_block(port, *rx, show ? display.file() : nullptr);

    fuzz::check(rx->rx_count <= RX_CAPACITY, "more bytes stored than the buffer holds");
    fuzz::check(io.data_zero_at_ack, "an acknowledge did not drive the lines to 0");
    fuzz::check(io.ctrl == kRelease, "the port is not left in input direction");
    if (dly <= 0)
        fuzz::check(io.acked.empty(), "nibbles taken with no time-out");
    // Each acknowledged value is a nibble; one whose phase is 10 completes
    // a byte of it and the nibble before (0 before the first).
    std::vector<std::uint8_t> bytes;
    std::uint8_t before = 0;
    for (const std::uint8_t a : io.acked) {
        fuzz::check(bytes.size() < RX_CAPACITY, "nibbles acknowledged after the buffer was full");
        if ((a & PHASE_MASK) == PHASE_LOW)
            bytes.push_back(static_cast<std::uint8_t>((before & 0x0F) << 4 | (a & 0x0F)));
        before = a;
    }
    fuzz::check(rx->rx_count == bytes.size(), "bytes stored and low nibbles acknowledged disagree");
    fuzz::check(std::equal(bytes.begin(), bytes.end(), rx->rx_buf.begin()), "a byte not built from its nibbles");
    if (show)
        fuzz::check(display.text() == shown(*rx), "the bytes shown are not the bytes stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        device_with_faults(data, size);
    else
        lines_at_any_level(data, size);
    return 0;
}

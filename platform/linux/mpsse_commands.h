// SPDX-License-Identifier: GPL-2.0-or-later
// The MPSSE commands the USB bridge sends (FTDI's AN_108), and the pins it
// puts the port's lines on; docs/bridge-commands.md lists the whole stream.
//
// Pins: ACBUS0-7 are the data lines D0-D7, outputs while the PC drives
// them and inputs while it has released them; ADBUS4-7 are the control
// lines STROBE, AUTO-FEED, INIT and SELECT-IN, always outputs, a set bit a
// high pin. ADBUS0-3 stay inputs: ADBUS0 is the MPSSE's clock, which runs
// while a delay does, and an input shows none of it.
//
// Time: the clock runs at 1 MHz (60 MHz, divide-by-5 off, divisor 29), and
// a delay is that clock run for a count of cycles with no data (commands
// 0x8F and 0x8E), rounded up to whole microseconds: every level set before
// a delay stays at the pins at least that long, and the chip runs its
// commands in order, so the next change waits for the delay to end.
#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace mpsse {
constexpr std::uint8_t kSetLow = 0x80;        // value, direction: ADBUS0-7
constexpr std::uint8_t kSetHigh = 0x82;       // value, direction: ACBUS0-7
constexpr std::uint8_t kGetHigh = 0x83;       // answers one byte: the ACBUS pins
constexpr std::uint8_t kLoopbackOff = 0x85;   //
constexpr std::uint8_t kClockDivisor = 0x86;  // low, high
constexpr std::uint8_t kSendImmediate = 0x87;
constexpr std::uint8_t kDivideBy5Off = 0x8A;
constexpr std::uint8_t kThreePhaseOff = 0x8D;
constexpr std::uint8_t kClockBits = 0x8E;   // n - 1: n cycles, 1 to 8
constexpr std::uint8_t kClockBytes = 0x8F;  // low, high of n - 1: 8 x n cycles, n 1 to 65536
constexpr std::uint8_t kAdaptiveOff = 0x97;
// A byte the MPSSE takes for no command: it answers kBadCommand and the byte.
constexpr std::uint8_t kSyncProbe = 0xAA;
constexpr std::uint8_t kBadCommand = 0xFA;

constexpr std::uint16_t kDivisor = 29;  // 60 MHz / ((1 + 29) x 2) = 1 MHz
constexpr std::int64_t kCycleNs = 1000;
constexpr std::uint8_t kControlShift = 4;        // ADBUS4-7
constexpr std::uint8_t kControlOutputs = 0xF0;   // ... outputs, ADBUS0-3 inputs
constexpr std::uint8_t kDataOutputs = 0xFF;      // ACBUS0-7 driven
constexpr std::uint8_t kDataReleased = 0x00;     // ... or inputs
constexpr std::int64_t kMaxBytesCycles = 65536;  // one kClockBytes: 8 x this many
}  // namespace mpsse

// Commands queued for one write, and what they cost on the chip: its
// delays, and the bytes its reads will answer.
class MpsseCommands {
public:
    // The clock and the chip's modes a delay needs.
    void setup();
    // The four control lines as levels (LINE_* bits).
    void set_control(std::uint8_t levels);
    // The data lines: `value` driven, or released.
    void set_data(std::uint8_t value, bool driven);
    // The data lines as they are: one byte of the answer.
    void read_data();
    // The levels stay for `d` at the least.
    void delay(std::chrono::nanoseconds d);
    // The chip sends what its reads have answered at once.
    void send_immediate()
    {
        bytes_.push_back(mpsse::kSendImmediate);
        unsent_reads_ = 0;
    }
    void raw(std::uint8_t byte) { bytes_.push_back(byte); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    int reads() const { return reads_; }
    // Reads whose answers no "send immediate" follows yet.
    int unsent_reads() const { return unsent_reads_; }
    // The delays queued, in all and after the last read.
    std::int64_t delay_ns() const { return delay_ns_; }
    std::int64_t after_last_read_ns() const { return after_read_ns_; }
    void clear() { *this = MpsseCommands(); }

private:
    std::vector<std::uint8_t> bytes_;
    int reads_ = 0;
    int unsent_reads_ = 0;
    std::int64_t delay_ns_ = 0;
    std::int64_t after_read_ns_ = 0;
};

// The cycles of the 1 MHz clock a delay of `d` runs: whole microseconds,
// rounded up.
std::int64_t delay_cycles(std::chrono::nanoseconds d);

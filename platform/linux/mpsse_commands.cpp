// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/mpsse_commands.h"

#include <algorithm>

using namespace mpsse;

namespace {
std::uint8_t low(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t high(std::int64_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }
}  // namespace

std::int64_t delay_cycles(std::chrono::nanoseconds d)
{
    return d.count() <= 0 ? 0 : (d.count() + kCycleNs - 1) / kCycleNs;
}

void MpsseCommands::setup()
{
    for (const std::uint8_t c : {kDivideBy5Off, kAdaptiveOff, kThreePhaseOff, kLoopbackOff})
        bytes_.push_back(c);
    bytes_.insert(bytes_.end(), {kClockDivisor, low(kDivisor), high(kDivisor)});
}

void MpsseCommands::set_control(std::uint8_t levels)
{
    const auto pins = static_cast<std::uint8_t>((levels & 0x0F) << kControlShift);
    bytes_.insert(bytes_.end(), {kSetLow, pins, kControlOutputs});
}

void MpsseCommands::set_data(std::uint8_t value, bool driven)
{
    bytes_.insert(bytes_.end(), {kSetHigh, value, driven ? kDataOutputs : kDataReleased});
}

void MpsseCommands::read_data()
{
    bytes_.push_back(kGetHigh);
    ++reads_;
    ++unsent_reads_;
    after_read_ns_ = 0;
}

void MpsseCommands::delay(std::chrono::nanoseconds d)
{
    std::int64_t cycles = delay_cycles(d);
    delay_ns_ += cycles * kCycleNs;
    after_read_ns_ += cycles * kCycleNs;
    while (cycles >= 8) {
        const std::int64_t n = std::min(cycles / 8, kMaxBytesCycles);
        bytes_.insert(bytes_.end(), {kClockBytes, low(n - 1), high(n - 1)});
        cycles -= 8 * n;
    }
    if (cycles > 0)
        bytes_.insert(bytes_.end(), {kClockBits, low(cycles - 1)});
}

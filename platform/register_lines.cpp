// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/register_lines.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kInverted = LINE_STROBE | LINE_AUTO_FEED | LINE_SELECT_IN;
constexpr std::uint8_t kRelease = 0x20;
constexpr std::uint8_t kEcrByteMode = 0x20;
}  // namespace

std::uint8_t control_register(std::uint8_t levels, bool released)
{
    return static_cast<std::uint8_t>(((levels & 0x0F) ^ kInverted) | (released ? kRelease : 0));
}

std::uint8_t RegisterLines::control_value() const { return control_register(levels_, released_); }

// Each period at least its count of data writes, and a few in all.
std::int64_t RegisterLines::counted(Hold hold) const
{
    if (hold.none())
        return 0;
    const std::int64_t n = hold.periods * accesses_in(waits_, hold.period);
    return n > 0 ? std::max(n, kLeastAccesses) : 0;
}

std::int64_t RegisterLines::clocked(Nanos d) const { return std::min(accesses_in(waits_, d), kLeastAccesses); }

// One write without a hold; with one, `least` writes at the least (none
// without a dly: a count of 0 writes nothing).
void RegisterLines::hold_register(Reg reg, std::uint8_t value, Hold hold, std::int64_t least)
{
    if (hold.none()) {
        regs_.out(reg, value);
        return;
    }
    hold_lines(waits_, hold.total().count(), least, [&] {
        regs_.out(reg, value);
        return false;
    });
}

Error RegisterLines::begin()
{
    regs_.out(Reg::Ecr, kEcrByteMode);
    return regs_.failure();
}

void RegisterLines::drive_data(std::uint8_t value, Hold hold)
{
    if (!released_) {
        hold_register(Reg::Data, value, hold, counted(hold));
        return;
    }
    // The data register first, then the control write that drives it onto
    // the lines: that write is the one held, and always made.
    regs_.out(Reg::Data, value);
    released_ = false;
    hold_register(Reg::Control, control_value(), hold, std::max<std::int64_t>(1, clocked(hold.total())));
}

void RegisterLines::release_data()
{
    released_ = true;
    regs_.out(Reg::Control, control_value());
}

std::uint8_t RegisterLines::read_data() { return regs_.in(Reg::Data); }

void RegisterLines::set_control(std::uint8_t levels, Hold hold)
{
    levels_ = levels;
    hold_register(Reg::Control, control_value(), hold, counted(hold));
}

std::optional<std::uint8_t> RegisterLines::await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout, Nanos settle)
{
    if (regs_.failure().failed())
        return std::nullopt;
    std::uint8_t v = 0;
    const bool seen = timed_wait(waits_, timeout.count(), clocked(timeout), [&] {
        v = regs_.in(Reg::Data);
        return (v & mask) == want;
    });
    if (!seen)
        return std::nullopt;
    hold_lines(waits_, settle.count(), clocked(settle), [&] {
        v = regs_.in(Reg::Data);
        return false;
    });
    return v;
}

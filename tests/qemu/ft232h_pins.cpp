// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qemu/ft232h_pins.h"

#include <algorithm>

#include "platform/register_lines.h"

namespace {
constexpr std::uint8_t kTck = 0x01;
constexpr std::uint8_t kReleased = 0x20;

// The levels of eight pins: what is driven, the rest pulled high.
std::uint8_t levels(std::uint8_t value, std::uint8_t driven)
{
    return static_cast<std::uint8_t>((value & driven) | (~driven & 0xFF));
}
}  // namespace

void BridgePins::uart_mode(std::int64_t ns)
{
    low_value_ = low_dir_ = 0x15;  // TXD, RTS#, DTR# idle high
    high_value_ = high_dir_ = 0;
    low_drive_zero_ = high_drive_zero_ = 0;
    tck_active_ = false;
    show(ns);
}

void BridgePins::mpsse_mode(std::int64_t ns)
{
    low_value_ = low_dir_ = 0;
    high_value_ = high_dir_ = 0;
    low_drive_zero_ = high_drive_zero_ = 0;
    tck_active_ = false;
    show(ns);
}

void BridgePins::set_low(std::uint8_t value, std::uint8_t direction, std::int64_t ns)
{
    low_value_ = value;
    low_dir_ = direction;
    show(ns);
}

void BridgePins::set_high(std::uint8_t value, std::uint8_t direction, std::int64_t ns)
{
    high_value_ = value;
    high_dir_ = direction;
    show(ns);
}

void BridgePins::set_drive_zero(std::uint8_t low, std::uint8_t high, std::int64_t ns)
{
    low_drive_zero_ = low;
    high_drive_zero_ = high;
    show(ns);
}

std::uint8_t BridgePins::read_low(std::int64_t ns)
{
    at(ns);
    return data_on_adbus() ? device_.read_data() : low_lines();
}

std::uint8_t BridgePins::read_high(std::int64_t ns)
{
    at(ns);
    return data_on_adbus() ? high_lines() : device_.read_data();
}

std::uint8_t BridgePins::peek_low(std::int64_t ns)
{
    at(ns);
    return data_on_adbus() && released() ? device_.lines() : low_lines();
}

void BridgePins::clock(std::int64_t clocks, std::int64_t ns, std::int64_t end)
{
    if (clocks <= 0 || end <= ns)
        return;
    if ((low_dir_ & kTck) == 0 || !data_on_adbus()) {  // TCK does not reach the device
        still(ns, end);
        return;
    }
    const std::int64_t halves = 2 * clocks;
    if ((end - ns) / halves >= kSeeNs) {
        for (std::int64_t k = 0; k < halves; ++k) {
            const std::int64_t from = ns + (end - ns) * k / halves;
            tck_to(k % 2 == 0, from);
            still(from, ns + (end - ns) * (k + 1) / halves);
        }
    } else {
        // Faster than the device tells apart: a change at each of its looks.
        for (std::int64_t t = ns, k = 0; t < end; t += kSeeNs, ++k)
            tck_to(k % 2 == 0, t);
    }
    tck_to(false, end);
}

void BridgePins::tck_to(bool active, std::int64_t ns)
{
    tck_active_ = active;
    if (((data_lines() ^ shown_data_) & kTck) != 0)
        ++tck_changes_;
    show(ns);
}

void BridgePins::still(std::int64_t from, std::int64_t to)
{
    if (to <= from)
        return;
    const std::int64_t n = std::min<std::int64_t>(kLooksWhileStill, (to - from) / kSeeNs);
    for (std::int64_t i = 1; i <= n; ++i)
        look(from + (to - from) * i / n);
}

std::uint8_t BridgePins::low_lines() const
{
    const std::uint8_t tck = tck_active_ && (low_dir_ & kTck) != 0 ? kTck : 0;
    const auto value = static_cast<std::uint8_t>(low_value_ ^ tck);
    return levels(value, static_cast<std::uint8_t>(low_dir_ & ~(low_drive_zero_ & value)));
}

std::uint8_t BridgePins::high_lines() const
{
    return levels(high_value_, static_cast<std::uint8_t>(high_dir_ & ~(high_drive_zero_ & high_value_)));
}

// Released: the chip drives none of the data lines (TCK aside).
bool BridgePins::released() const
{
    if (data_on_adbus())
        return (low_dir_ & ~(low_drive_zero_ & low_value_) & 0xFF) == 0;
    return (high_dir_ & ~(high_drive_zero_ & high_value_) & 0xFF) == 0;
}

std::uint8_t BridgePins::data_lines() const { return data_on_adbus() ? low_lines() : high_lines(); }

std::uint8_t BridgePins::control_register() const
{
    const auto lines = static_cast<std::uint8_t>(data_on_adbus() ? high_lines() : low_lines() >> 4);
    return ::control_register(lines, released());
}

// The device sees the pins as they are now: the data register before the
// direction when the chip takes the lines, after it when it lets them go.
void BridgePins::show(std::int64_t ns)
{
    const std::uint8_t data = data_lines();
    const std::uint8_t ctrl = control_register();
    const bool data_changed = !shown_once_ || data != shown_data_;
    const bool ctrl_changed = !shown_once_ || ctrl != shown_ctrl_;
    if (!data_changed && !ctrl_changed)
        return;
    at(ns);
    const bool taking = (ctrl & kReleased) == 0 && (shown_ctrl_ & kReleased) != 0;
    if (data_changed && (taking || (ctrl & kReleased) == 0))
        device_.write_data(data);
    if (ctrl_changed)
        device_.write_ctrl(ctrl);
    if (data_changed && !taking && (ctrl & kReleased) != 0)
        device_.write_data(data);
    shown_data_ = data;
    shown_ctrl_ = ctrl;
    shown_once_ = true;
}

void BridgePins::look(std::int64_t ns)
{
    at(ns);
    device_.other_access();
}

void BridgePins::at(std::int64_t ns)
{
    last_ns_ = std::max(ns, last_ns_);
    device_.set_time_ns(last_ns_);
}

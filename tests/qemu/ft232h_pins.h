// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated FT232H's pins, wired to the simulated device as a bridge's
// cable is wired to the DB-25, one of two ways:
//   DataOnAcbus  ACBUS0-7 are the data lines D0-D7, ADBUS4-7 STROBE,
//                AUTO-FEED, INIT and SELECT-IN (ADBUS0-3 unconnected);
//   DataOnAdbus  ADBUS0-7 are D0-D7, ACBUS0-3 the control lines.
// The device model (platform/sim/sim_device.h) knows the PC port's
// registers, so the pins are shown to it as the PC's data and control
// registers would hold them: the data lines as levels, the control register
// as the control lines' levels with bits 0, 1 and 3 inverted (as a PC port
// inverts them at its connector), and bit 5 set while the chip drives none
// of the data lines (the PC port's input direction), as the PC's ports
// make it (control_register, platform/register_lines.h). A pin that is an
// input, or that drives only a 0 and is at 1, is pulled high.
//
// Time is the chip's own (nanoseconds on its clock), given with every call
// and never going back. The device looks at its lines as a real one would:
// at every change, at every read by the chip, and a few times while they
// stay as they are, so that a level held for a while counts as held.
// MPSSE clocking drives TCK on ADBUS0 when that pin is an output: each
// period half the other level and half the idle one. Changes faster than
// the device can see (kSeeNs) are shown to it as a change at each of its
// looks, so a fast clock still shows as a line that does not hold still.
#pragma once
#include <cstdint>

#include "platform/sim/sim_device.h"

class BridgePins {
public:
    static constexpr std::int64_t kSeeNs = 1000;  // the device tells changes this far apart
    static constexpr int kLooksWhileStill = 8;    // looks at lines that stay as they are

    enum class Wiring { DataOnAcbus, DataOnAdbus };

    explicit BridgePins(SimDevice& device, Wiring wiring = Wiring::DataOnAcbus) : device_(device), wiring_(wiring) {}

    // A pin mode as the chip enters it: UART (after power-up or a bit mode
    // reset: TXD, RTS# and DTR# driven high, the rest inputs) or MPSSE
    // (every pin an input until set).
    void uart_mode(std::int64_t ns);
    void mpsse_mode(std::int64_t ns);

    // The MPSSE's set data bits: the pins' values and directions (a set bit
    // is an output).
    void set_low(std::uint8_t value, std::uint8_t direction, std::int64_t ns);
    void set_high(std::uint8_t value, std::uint8_t direction, std::int64_t ns);
    // The FT232H's drive-only-zero pins (open drain).
    void set_drive_zero(std::uint8_t low, std::uint8_t high, std::int64_t ns);

    // The pins' levels as the chip reads them now.
    std::uint8_t read_low(std::int64_t ns);
    std::uint8_t read_high(std::int64_t ns);
    // ADBUS as a read of the pins by control request shows it, the device
    // unaware.
    std::uint8_t peek_low(std::int64_t ns);

    // `clocks` periods of TCK from `ns` to `end`, the first half of each
    // away from the idle level; TCK is back at it at `end`.
    void clock(std::int64_t clocks, std::int64_t ns, std::int64_t end);
    // The lines stay as they are from `from` to `to`.
    void still(std::int64_t from, std::int64_t to);

    std::uint8_t low_value() const { return low_value_; }
    std::uint8_t low_direction() const { return low_dir_; }
    std::uint8_t high_value() const { return high_value_; }
    std::uint8_t high_direction() const { return high_dir_; }
    std::int64_t tck_changes() const { return tck_changes_; }  // TCK edges the device saw on D0
    bool released() const;

private:
    bool data_on_adbus() const { return wiring_ == Wiring::DataOnAdbus; }
    std::uint8_t low_lines() const;  // ADBUS at the pins, TCK as it is now
    std::uint8_t high_lines() const;
    std::uint8_t data_lines() const;
    std::uint8_t control_register() const;
    void show(std::int64_t ns);
    void tck_to(bool active, std::int64_t ns);
    void look(std::int64_t ns);
    void at(std::int64_t ns);

    SimDevice& device_;
    Wiring wiring_;
    std::uint8_t low_value_ = 0;
    std::uint8_t low_dir_ = 0;
    std::uint8_t high_value_ = 0;
    std::uint8_t high_dir_ = 0;
    std::uint8_t low_drive_zero_ = 0;
    std::uint8_t high_drive_zero_ = 0;
    bool tck_active_ = false;  // TCK away from its idle level
    std::int64_t tck_changes_ = 0;
    std::int64_t last_ns_ = 0;
    bool shown_once_ = false;
    std::uint8_t shown_data_ = 0;
    std::uint8_t shown_ctrl_ = 0;
};

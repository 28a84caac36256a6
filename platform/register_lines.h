// SPDX-License-Identifier: GPL-2.0-or-later
// The lines of a PC parallel port, made from its registers (ppdev, direct
// port I/O and the simulated port all come here). The data lines are the
// data register; the control register holds the four control lines, with
// STROBE, AUTO-FEED and SELECT-IN inverted at the connector (bits 0, 1 and
// 3; INIT, bit 2, is not), and bit 5, which releases the data lines to the
// device. begin() puts an ECP port in byte mode through its ECR.
//
// Every change is one access. A hold repeats that access for its time on the
// host's clock (platform/host_waits.h), each period of it at least its count
// of accesses at dly, the data writes of a millisecond: the strobes, holds
// and pulses last their counts as well as their time. The waits of a block
// (the poll, the settle and the acknowledge, which takes the data lines back
// from the device) end on the clock after a few accesses: their reads and
// control writes go at the port's own pace, which dly does not measure.
// Holds long enough sleep once allow_sleep() has measured the margin, the
// settle and the acknowledge among them; only the poll spins, until the
// lines show what it waits for.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "platform/host_waits.h"
#include "platform/port_lines.h"
#include "platform/port_registers.h"

class RegisterLines : public PortLines {
public:
    // Over registers owned elsewhere (the simulated port) or its own.
    RegisterLines(PortRegisters& regs, Clock& clock) : regs_(regs), waits_{clock} {}
    RegisterLines(std::unique_ptr<PortRegisters> regs, Clock& clock)
        : owned_(std::move(regs)), regs_(*owned_), waits_{clock}
    {}

    Error begin() override;
    void drive_data(std::uint8_t value, Hold hold = {}) override;
    void release_data() override;
    std::uint8_t read_data() override;
    void set_control(std::uint8_t levels, Hold hold = {}) override;
    std::optional<std::uint8_t> await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout, Nanos settle) override;
    void set_pace(std::int32_t dly) override { waits_.dly = dly; }
    void allow_sleep(RealtimeClass* realtime) override
    {
        waits_.realtime = realtime;
        measure_sleep_margin(waits_);
    }
    Error failure() const override { return regs_.failure(); }

    // How the holds wait: dly, the sleep margin, the real-time class.
    HostWaits& waits() { return waits_; }
    PortRegisters& registers() { return regs_; }

private:
    std::uint8_t control_value() const;
    std::int64_t counted(Hold hold) const;
    std::int64_t clocked(Nanos d) const;
    void hold_register(Reg reg, std::uint8_t value, Hold hold, std::int64_t least);

    std::unique_ptr<PortRegisters> owned_;
    PortRegisters& regs_;
    HostWaits waits_;
    std::uint8_t levels_ = LINE_AUTO_FEED | LINE_INIT;  // the idle levels, until set
    bool released_ = false;
};

// The control register's value for control levels, the data lines driven
// or released.
std::uint8_t control_register(std::uint8_t levels, bool released);

// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated port: the registers of the port the simulated device is
// wired to, at one base, 0x378 until the command line names another
// (platform/sim/sim_backend.h). There the data register reads back what was
// written while the PC drives the lines. The registers at any other base
// (registers_at) reach nothing: they read 0xFF and writes are lost, though
// each access still takes its time.
// With a virtual clock attached, every access advances it by one microsecond.
// The device takes its time from that clock, from the clock given to
// time_device_by (lpterm-sim's real one), or else a microsecond an access.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/port_registers.h"
#include "platform/sim/sim_device.h"
#include "platform/sim/virtual_clock.h"

class SimPort : public PortRegisters {
public:
    static constexpr std::uint16_t kBase = 0x378;

    explicit SimPort(VirtualClock* clock = nullptr) : clock_(clock) {}

    // The device's time from a clock without a virtual clock's side effects.
    void time_device_by(Clock* clock) { device_clock_ = clock; }

    void out(Reg reg, std::uint8_t value) override;
    std::uint8_t in(Reg reg) override;
    Error failure() const override { return {}; }  // never lost

    // The registers at `base`: these, where the device is wired, or none.
    std::unique_ptr<PortRegisters> registers_at(std::uint16_t base);

    std::uint16_t base() const { return base_; }
    void wire_to(std::uint16_t base) { base_ = base; }

    SimDevice& device() { return device_; }
    std::int64_t accesses() const { return accesses_; }

    // One access that reaches nothing.
    void count_access();

private:
    VirtualClock* clock_;
    Clock* device_clock_ = nullptr;
    std::uint16_t base_ = kBase;
    SimDevice device_;
    std::int64_t accesses_ = 0;
};

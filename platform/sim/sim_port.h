// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated port: the device answers at one base only, 0x378 until a
// port is chosen (use_port moves it there, as lpterm-sim wires the device
// to the port its command line names; probing still finds it at 0x378).
// There the data register reads back what was written while the PC drives
// the lines; other addresses read 0xFF and writes to them reach nothing.
// With a virtual clock attached, every access advances it by one microsecond.
// The device takes its time from that clock, from the clock given to
// time_device_by (lpterm-sim's real one), or else a microsecond an access.
// As its own finder it lists 0x378 only, and has no device node and no
// privileges to give back.
#pragma once
#include "platform/port_finder.h"
#include "platform/port_io.h"
#include "platform/sim/sim_device.h"
#include "platform/sim/virtual_clock.h"

class SimPort : public PortIo, public PortFinder {
public:
    static constexpr std::uint16_t kBase = 0x378;

    explicit SimPort(VirtualClock* clock = nullptr) : clock_(clock) {}

    // The device's time from a clock without a virtual clock's side effects.
    void time_device_by(Clock* clock) { device_clock_ = clock; }

    void out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t in(std::uint16_t address) override;
    const char* failure() const override { return nullptr; }  // never lost

    std::vector<std::uint16_t> listed_bases() override { return {kBase}; }
    std::string refused_port_hint(std::uint16_t /*base*/) override { return {}; }
    void explain_probe(std::FILE* /*err*/) override {}  // it always answers
    Result<std::uint16_t> use_device(const std::string& device) override;
    Error use_port(std::uint16_t base) override;
    std::vector<PortListing> port_listing() override;
    Error give_up_privileges() override { return {}; }  // it never has any

    std::uint16_t base() const { return base_; }

    SimDevice& device() { return device_; }
    std::int64_t accesses() const { return accesses_; }

private:
    void count_access();

    VirtualClock* clock_;
    Clock* device_clock_ = nullptr;
    std::uint16_t base_ = kBase;
    SimDevice device_;
    std::int64_t accesses_ = 0;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim's one backend: the simulated port (platform/sim/sim_port.h),
// one of the PC's ports. Probing finds the device at 0x378; a port argument
// (one of the three classic bases) wires the device to that port instead.
// It has no device node, no privileges to give back, and --list shows it
// as "simulated".
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_backend.h"
#include "platform/port_table.h"
#include "platform/sim/sim_port.h"

class SimBackend : public PortBackend {
public:
    SimBackend(SimPort& port, Clock& clock) : port_(port), clock_(clock) {}

    std::string_view name() const override { return "simulated"; }
    std::vector<PortPlace> places() override;
    std::optional<PortPlace> argument_place(const char* text) override;
    std::string refusal_hint(const char* /*text*/) override { return {}; }
    bool takes_device(const std::string& /*device*/) override { return true; }
    Result<Reached> open_device(const std::string& device, PortPlace& place) override;
    Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& earlier) override;
    std::vector<PortListing> listing() override;
    std::string none_listed() override { return {}; }

private:
    SimPort& port_;
    Clock& clock_;
};

// The table of lpterm-sim: the simulated port alone.
class SimPortTable {
public:
    SimPortTable(SimPort& port, Clock& clock, std::FILE* notes)
        : backend_(port, clock), table_(
                                     {&backend_}, [] { return Error(); }, notes)
    {}
    PortTable& table() { return table_; }

private:
    SimBackend backend_;
    PortTable table_;
};

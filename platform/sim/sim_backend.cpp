// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_backend.h"

#include <cerrno>
#include <memory>

#include "platform/pc_port.h"
#include "platform/register_lines.h"

std::vector<PortPlace> SimBackend::places() { return pc_places({SimPort::kBase}); }

std::optional<PortPlace> SimBackend::argument_place(const char* text)
{
    std::optional<PortPlace> place = pc_argument_place(text, {SimPort::kBase});
    if (place)
        port_.wire_to(static_cast<std::uint16_t>(place->key));  // the device is on the port the user names
    return place;
}

Result<Reached> SimBackend::open_device(const std::string& device, PortPlace& /*place*/)
{
    return Error(ENODEV, device + ": the simulated port has no device node (leave out --device)");
}

Result<Reached> SimBackend::reach(const PortPlace& place, const std::vector<Tried>& /*earlier*/)
{
    return Reached{std::make_unique<RegisterLines>(port_.registers_at(static_cast<std::uint16_t>(place.key)), clock_),
                   {},
                   {}};
}

std::vector<PortListing> SimBackend::listing()
{
    PcListing p;
    p.node = "simulated";
    p.base = SimPort::kBase;
    p.ecp = SimPort::kBase + 0x400;
    p.modes = "PCSPP,TRISTATE,ECP";
    p.usable = true;
    return {pc_listing(p)};
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/ppdev_backend.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/linux/hardware_hints.h"
#include "platform/linux/ppdev_port.h"
#include "platform/linux/user_lookup.h"
#include "platform/register_lines.h"
#include "platform/word_list.h"

std::string PpdevBackend::refusal_hint(const char* text)
{
    const std::optional<std::uint16_t> base = argument_base(text);
    if (!base || *base == 0)
        return {};
    return "The kernel lists no parallel port at " + hex4(*base) + ": lpterm --list shows the ports there are.";
}

std::string PpdevBackend::no_device_reason()
{
    const std::vector<std::string> nodes = parport_nodes(sys_);
    const std::vector<ParportInfo>& ports = kernel_.ports();
    if (ports.empty()) {
        if (std::string why = missing_drivers_reason(sys_); !why.empty())
            return why;
        if (nodes.empty())
            return std::string("no /dev/parport*: load the parport_pc and ppdev modules (") + kLoadDrivers + ")";
        return std::string("the kernel lists no port in ") + kParportProcDir + ": load the parport_pc module (" +
               kLoadDrivers + ")";
    }
    // The kernel's ports, by their nodes where ppdev made them.
    std::vector<std::string> known;
    std::vector<std::string> missing;
    for (const ParportInfo& p : ports) {
        const std::string name = "parport" + std::to_string(p.number);
        const bool has_node = std::find(nodes.begin(), nodes.end(), name) != nodes.end();
        known.push_back((has_node ? p.device() : name) + " at " + hex4(p.base));
        if (!has_node)
            missing.push_back(p.device());
    }
    std::string reason = "no /dev/parport* at this address (the kernel has " + word_list(known);
    if (!missing.empty())
        reason += "; " + word_list(missing) + (missing.size() > 1 ? " are" : " is") + " missing: load ppdev (" +
                  kLoadDrivers + ")";
    return reason + ")";
}

Result<Reached> PpdevBackend::reach(const PortPlace& place, const std::vector<Tried>& /*earlier*/)
{
    const std::optional<ParportInfo> info = kernel_.at(static_cast<std::uint16_t>(place.key));
    if (!info)
        return Error(ENODEV, no_device_reason());
    Result<std::unique_ptr<PpdevPort>> ppdev = PpdevPort::open(sys_, sys_, *info);
    if (!ppdev.ok())
        return ppdev.error;
    return Reached{std::make_unique<RegisterLines>(std::move(ppdev.value), clock_), info->device(),
                   kernel_.warnings(*info)};
}

Result<ParportInfo> PpdevBackend::find_device(int path_fd, const std::string& device)
{
    NodeInfo node;
    if (const int r = sys_.fstat_node(path_fd, node); r != 0)
        return Error(-r, device + ": " + Error::from_rc(r).text());
    if (!node.char_device || node.major != kPpdevMajor)
        return Error(ENODEV, not_ppdev_reason(device, node));
    for (const ParportInfo& p : kernel_.ports())
        if (p.number == static_cast<int>(node.minor))
            return p;
    return Error(ENODEV, device + " is the node of parport" + std::to_string(node.minor) +
                             ", which the kernel does not list: load the port's driver (" + kLoadDrivers + ")");
}

Result<Reached> PpdevBackend::open_device(const std::string& device, PortPlace& place)
{
    Result<UniqueFd> path = look_up_as_user(sys_, sys_, sys_, device);
    if (!path.ok())
        return path.error;
    Result<ParportInfo> info = find_device(path.value.get(), device);
    if (!info.ok())
        return info.error;
    Result<std::unique_ptr<PpdevPort>> ppdev = PpdevPort::open_found(sys_, sys_, info.value, path.value.get(), device);
    path.value.reset();
    if (!ppdev.ok())
        return ppdev.error;
    place = pc_place(info.value.base);
    return Reached{std::make_unique<RegisterLines>(std::move(ppdev.value), clock_), info.value.device(),
                   kernel_.warnings(info.value)};
}

std::vector<PortListing> PpdevBackend::listing()
{
    std::vector<PortListing> list;
    for (const ParportInfo& p : kernel_.ports()) {
        PcListing l = kernel_.listed(p);
        l.usable = (l.access == "yes" || l.lpterm_access == "yes") && l.holders.empty();
        list.push_back(pc_listing(l));
    }
    return list;
}

std::string PpdevBackend::none_listed()
{
    if (std::string why = missing_drivers_reason(sys_); !why.empty())
        return "the kernel lists no parallel port: " + why;
    return std::string("the kernel lists no parallel port: load its drivers (") + kLoadDrivers + ")";
}

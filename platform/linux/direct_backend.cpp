// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/direct_backend.h"

#include <cerrno>
#include <memory>

#include "platform/linux/port_holder.h"
#include "platform/register_lines.h"

Result<Reached> DirectBackend::open_device(const std::string& device, PortPlace& /*place*/)
{
    return Error(ENODEV, device + ": direct I/O has no device node");
}

Result<Reached> DirectBackend::reach(const PortPlace& place, const std::vector<Tried>& earlier)
{
    const auto base = static_cast<std::uint16_t>(place.key);
    if (!in_ioperm_range(base))
        return Error(ENODEV, hex4(base) +
                                 " lies above 0x3FF, where direct I/O does not reach: this port is reachable only "
                                 "through ppdev (" +
                                 std::string(kLoadDrivers) + "; adduser $USER lp, then log in again)");
    const std::optional<ParportInfo> info = kernel_.at(base);
    if (info && held_through_ppdev(kernel_.sys(), *info))
        return Error(EBUSY, "not used beside a program that holds the port through ppdev");
    if (info && kernel_.privileged())
        return Error(EPERM, "not used beside the kernel's driver when lpterm is started set-user-ID or with a file "
                            "capability: free the port for ppdev");
    std::optional<std::uint16_t> ecr = static_cast<std::uint16_t>(base + 0x402);
    if (info)
        ecr = info->base_hi != 0 ? std::optional<std::uint16_t>(info->base_hi + 2) : std::nullopt;
    Result<std::unique_ptr<DirectPort>> direct = DirectPort::open(kernel_.sys(), base, ecr, lock_dir_);
    if (!direct.ok())
        return direct.error;
    Reached r{std::make_unique<RegisterLines>(std::move(direct.value), clock_), {}, {}};
    if (info) {
        const std::string why = earlier.empty() ? std::string("ppdev cannot serve") : earlier.front().why.text();
        r.notes.push_back("Note: using direct port I/O at " + hex4(base) + " beside the kernel's driver, since " + why +
                          ".");
        for (std::string& w : kernel_.warnings(*info))
            r.notes.push_back(std::move(w));
    }
    return r;
}

std::vector<PortListing> DirectBackend::listing()
{
    std::vector<PortListing> list;
    const bool root = kernel_.sys().getuid() == 0;
    for (const ParportInfo& p : kernel_.ports()) {
        PcListing l = kernel_.listed(p);
        l.usable = root && in_ioperm_range(p.base);
        list.push_back(pc_listing(l));
    }
    return list;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/kernel_ports.h"

#include <unistd.h>

#include <algorithm>

#include "platform/linux/port_holder.h"

const std::vector<ParportInfo>& KernelPorts::ports()
{
    if (!ports_)
        ports_ = list_parports(sys_);
    return *ports_;
}

std::vector<std::uint16_t> KernelPorts::bases()
{
    std::vector<std::uint16_t> bases;
    for (const ParportInfo& p : ports())
        bases.push_back(p.base);
    return bases;
}

bool KernelPorts::privileged() { return sys_.secure_exec() && sys_.getuid() != 0; }

void KernelPorts::giving_up_privileges() { root_start_ = root_start_ || (sys_.geteuid() == 0 && sys_.getuid() != 0); }

std::string KernelPorts::access_of(const ParportInfo& p)
{
    const std::string device = p.device();
    NodeInfo node;
    if (sys_.stat_node(device.c_str(), node) != 0)
        return "no:no-node";
    if (sys_.geteuid() == 0 || sys_.access(device.c_str(), R_OK | W_OK) == 0)
        return "yes";
    const std::vector<gid_t> groups = sys_.groups();
    const bool member = node.gid == sys_.getgid() || node.gid == sys_.getegid() ||
                        std::find(groups.begin(), groups.end(), node.gid) != groups.end();
    if ((node.mode & 060) == 060 && !member) {
        const std::string name = sys_.group_name(node.gid);
        return "no:group-" + (name.empty() ? std::to_string(node.gid) : name);
    }
    return "no:permissions";
}

PcListing KernelPorts::listed(const ParportInfo& p)
{
    PcListing l;
    l.node = p.device();
    l.base = p.base;
    l.ecp = p.base_hi;
    l.modes = p.modes;
    l.holders = port_holders(sys_, p.number);
    l.access = access_of(p);
    if (root_start_)  // a set-user-ID root start opens the node as root
        l.lpterm_access = l.access == "no:no-node" ? l.access : "yes";
    return l;
}

std::vector<std::string> KernelPorts::warnings(const ParportInfo& p)
{
    if (p.has_mode("TRISTATE"))
        return {};
    return {"Warning: " + p.device() +
            " cannot release its data lines to the device (its modes lack TRISTATE): uploads cannot work on this "
            "port."};
}

// SPDX-License-Identifier: GPL-2.0-or-later
// What the two Linux backends of the PC's port (ppdev and direct I/O) know
// of the kernel's ports alike: the list the kernel keeps, read once, at the
// first look; how a port shows in --list; the warning for a port that
// cannot release its data lines; whether the program runs with privileges
// its user lacks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/parport_map.h"
#include "platform/linux/sys_calls.h"
#include "platform/pc_port.h"

class KernelPorts {
public:
    explicit KernelPorts(SysCalls& sys) : sys_(sys) {}

    const std::vector<ParportInfo>& ports();
    std::vector<std::uint16_t> bases();
    std::optional<ParportInfo> at(std::uint16_t base) { return find_parport(ports(), base); }

    // Started with privileges its user lacks (set-user-ID, set-group-ID, a
    // file capability), and not by root.
    bool privileged();
    // Privileges are given up now: a set-user-ID root start, which opens the
    // ports' nodes as root, is remembered for --list.
    void giving_up_privileges();

    // The port as --list shows it; usable is left for the backend to say.
    PcListing listed(const ParportInfo& p);
    // Whether this user may open the port's node: yes, or no: and why.
    std::string access_of(const ParportInfo& p);

    // What the user must know of a port chosen: the warning of a port whose
    // modes lack TRISTATE, or nothing.
    std::vector<std::string> warnings(const ParportInfo& p);

    SysCalls& sys() { return sys_; }

private:
    SysCalls& sys_;
    std::optional<std::vector<ParportInfo>> ports_;
    bool root_start_ = false;  // started set-user-ID root by another user
};

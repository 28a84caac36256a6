// SPDX-License-Identifier: GPL-2.0-or-later
// Which /dev/parportN drives a port address. The kernel lists every parallel
// port it knows under /proc/sys/dev/parport/parportN/: base-addr holds two
// decimal numbers, the base of the standard registers and the base of the
// upper range (whose +2 is the ECR, on PCI cards as on the legacy ports;
// 0 when the port has none), and modes the port's abilities (TRISTATE:
// the data lines can be released to the device).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/node_calls.h"

inline constexpr char kParportProcDir[] = "/proc/sys/dev/parport";

// The command that loads the port's driver and ppdev: the hint of every
// message that asks for them.
inline constexpr char kLoadDrivers[] = "modprobe -a parport_pc ppdev";

struct ParportInfo {
    int number = -1;  // N of /dev/parportN
    std::uint16_t base = 0;
    std::uint16_t base_hi = 0;  // 0: no upper range, so no ECR
    std::string modes;          // as the kernel lists them, e.g. "PCSPP,TRISTATE,COMPAT"

    std::string device() const { return "/dev/parport" + std::to_string(number); }
    bool has_mode(const std::string& mode) const;
};

// Every port the kernel lists, in the order of N.
std::vector<ParportInfo> list_parports(NodeCalls& nodes);

// The port whose base is `address`, if the kernel lists one.
std::optional<ParportInfo> find_parport(const std::vector<ParportInfo>& ports, std::uint16_t address);

// The names in /dev that start with "parport".
std::vector<std::string> parport_nodes(NodeCalls& nodes);

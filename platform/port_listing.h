// SPDX-License-Identifier: GPL-2.0-or-later
// One port as --list shows it: one line of fields, the node first, then
// KEY=VALUE words without blanks, in the backend's order, and last whether
// it is the port plain lpterm would use:
//   /dev/parport0 base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE held=no access=yes default=yes
// For the PC's ports (platform/pc_port.h): held, no or the kernel's names
// of the drivers and programs registered on the port; access, yes, or no:
// and why (no-node, group-lp, permissions); lpterm-access, only when lpterm
// runs set-user-ID root: whether lpterm itself may open the node.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct PortListing {
    std::string node;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string place;    // the place probing tries it at (platform/port_backend.h)
    bool usable = false;  // this user can have it now (free and open to them)
    bool chosen = false;  // the first usable one in probing order
};

std::string listing_line(const PortListing& port);

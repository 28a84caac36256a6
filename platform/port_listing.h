// SPDX-License-Identifier: GPL-2.0-or-later
// One parallel port as --list shows it: one line of fields, the node first,
// then KEY=VALUE words without blanks, in a fixed order:
//   /dev/parport0 base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE held=no access=yes default=yes
// held: no, or the kernel's names of the drivers and programs registered
// on the port; access: yes, or no: and why (no-node, group-lp,
// permissions); lpterm-access, only when lpterm runs set-user-ID root:
// whether lpterm itself may open the node (yes, no:no-node); default: the
// port plain lpterm would use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PortListing {
    std::string node;
    std::uint16_t base = 0;
    std::uint16_t ecp = 0;  // 0: none
    std::string modes;
    std::vector<std::string> holders;
    std::string access = "yes";
    std::string lpterm_access;  // set-user-ID root only: what lpterm itself may open
    bool usable = false;        // this user can have it now (free and open to them)
    bool chosen = false;        // the first usable one in probing order
};

std::string listing_line(const PortListing& port);

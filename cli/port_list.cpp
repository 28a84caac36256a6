// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/port_list.h"

#include <string>
#include <vector>

#include "cli/actions.h"
#include "link/port_setup.h"
#include "platform/linux/parport_map.h"

namespace {
// Plain lpterm probes in this order and takes the first port that answers:
// of those it can have, the first.
void mark_default(PortFinder& finder, std::vector<PortListing>& ports)
{
    for (const std::uint16_t base : probing_order(finder.listed_bases())) {
        for (PortListing& p : ports) {
            if (p.base == base && p.usable) {
                p.chosen = true;
                return;
            }
        }
    }
}
}  // namespace

int list_ports(PortFinder& finder, std::FILE* out, std::FILE* err, const char* program)
{
    // A set-user-ID start lists what its user may use, and reads /proc and
    // /dev as that user.
    if (const Error e = finder.give_up_privileges(); e.failed()) {
        std::fprintf(err, "%s: %s\n", program, e.text().c_str());
        return EXIT_PORT;
    }
    std::vector<PortListing> ports = finder.port_listing();
    if (ports.empty()) {
        std::fprintf(err, "%s: the kernel lists no parallel port: load its drivers (%s)\n", program, kLoadDrivers);
        return EXIT_PORT;
    }
    mark_default(finder, ports);
    for (const PortListing& p : ports)
        std::fprintf(out, "%s\n", listing_line(p).c_str());
    return EXIT_DONE;
}

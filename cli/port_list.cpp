// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/port_list.h"

#include <string>
#include <vector>

#include "cli/actions.h"

int list_ports(PortTable& table, std::FILE* out, std::FILE* err, const char* program)
{
    // A set-user-ID start lists what its user may use, and reads /proc and
    // /dev as that user.
    if (const Error e = table.give_up_privileges(); e.failed()) {
        std::fprintf(err, "%s: %s\n", program, e.text().c_str());
        return EXIT_PORT;
    }
    const Result<std::vector<PortListing>> ports = table.listing();
    if (!ports.ok()) {
        std::fprintf(err, "%s: %s\n", program, ports.error.text().c_str());
        return EXIT_PORT;
    }
    for (const PortListing& p : ports.value)
        std::fprintf(out, "%s\n", listing_line(p).c_str());
    return EXIT_DONE;
}

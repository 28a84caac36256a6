// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/port_listing.h"

#include <cstdio>

namespace {
std::string hex4(std::uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%.4X", static_cast<unsigned>(v));
    return buf;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& item : items)
        s += (s.empty() ? "" : ",") + item;
    return s;
}
}  // namespace

std::string listing_line(const PortListing& port)
{
    return port.node + " base=" + hex4(port.base) + " ecp=" + (port.ecp != 0 ? hex4(port.ecp) : "none") +
           " modes=" + (port.modes.empty() ? "none" : port.modes) +
           " held=" + (port.holders.empty() ? "no" : joined(port.holders)) + " access=" + port.access +
           (port.lpterm_access.empty() ? "" : " lpterm-access=" + port.lpterm_access) +
           " default=" + (port.chosen ? "yes" : "no");
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/port_listing.h"

std::string listing_line(const PortListing& port)
{
    std::string line = port.node;
    for (const auto& [key, value] : port.fields) {
        line += " ";
        line += key;
        line += "=";
        line += value;
    }
    return line + " default=" + (port.chosen ? "yes" : "no");
}

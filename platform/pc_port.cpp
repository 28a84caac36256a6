// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc_port.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/parse_hex.h"
#include "platform/word_list.h"

bool is_candidate_port(std::uint16_t base)
{
    return std::find(std::begin(lpt_candidates), std::end(lpt_candidates), base) != std::end(lpt_candidates);
}

std::vector<std::uint16_t> probing_order(const std::vector<std::uint16_t>& listed)
{
    std::vector<std::uint16_t> order(std::begin(lpt_candidates), std::end(lpt_candidates));
    for (const std::uint16_t base : listed)
        if (base != 0 && std::find(order.begin(), order.end(), base) == order.end())
            order.push_back(base);
    return order;
}

std::string hex4(std::uint16_t value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%.4X", static_cast<unsigned>(value));
    return buf;
}

PortPlace pc_place(std::uint16_t base) { return PortPlace{hex4(base), base}; }

std::vector<PortPlace> pc_places(const std::vector<std::uint16_t>& listed)
{
    std::vector<PortPlace> places;
    for (const std::uint16_t base : probing_order(listed))
        places.push_back(pc_place(base));
    return places;
}

std::optional<std::uint16_t> argument_base(const char* text)
{
    unsigned long value = 0;
    if (!parse_hex(text, value))
        return std::nullopt;
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

std::optional<PortPlace> pc_argument_place(const char* text, const std::vector<std::uint16_t>& listed)
{
    const std::optional<std::uint16_t> base = argument_base(text);
    if (!base || *base == 0)
        return std::nullopt;
    if (!is_candidate_port(*base) && std::find(listed.begin(), listed.end(), *base) == listed.end())
        return std::nullopt;
    return pc_place(*base);
}

PortListing pc_listing(const PcListing& port)
{
    PortListing l;
    l.node = port.node;
    l.fields = {{"base", hex4(port.base)},
                {"ecp", port.ecp != 0 ? hex4(port.ecp) : "none"},
                {"modes", port.modes.empty() ? "none" : port.modes},
                {"held", port.holders.empty() ? "no" : joined(port.holders, ",")},
                {"access", port.access}};
    if (!port.lpterm_access.empty())
        l.fields.emplace_back("lpterm-access", port.lpterm_access);
    l.place = hex4(port.base);
    l.usable = port.usable;
    return l;
}

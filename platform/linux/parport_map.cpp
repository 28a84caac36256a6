// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/parport_map.h"

#include <algorithm>
#include <cstdlib>

namespace {
// "parport12" → 12; anything else (such as "default") → -1.
int port_number(const std::string& name)
{
    const std::string prefix = "parport";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int n = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > 1000)
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Reads up to two decimal numbers separated by blanks.
bool parse_base_addr(const std::string& text, std::uint16_t& base, std::uint16_t& base_hi)
{
    const char* p = text.c_str();
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    if (end == p || first <= 0 || first > 0xFFFF)
        return false;
    p = end;
    const long second = std::strtol(p, &end, 10);
    base = static_cast<std::uint16_t>(first);
    base_hi = (end != p && second > 0 && second <= 0xFFFF) ? static_cast<std::uint16_t>(second) : 0;
    return true;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}
}  // namespace

bool ParportInfo::has_mode(const std::string& mode) const
{
    std::size_t start = 0;
    while (start <= modes.size()) {
        std::size_t comma = modes.find(',', start);
        if (comma == std::string::npos)
            comma = modes.size();
        if (modes.compare(start, comma - start, mode) == 0)
            return true;
        start = comma + 1;
    }
    return false;
}

std::vector<ParportInfo> list_parports(NodeCalls& nodes)
{
    std::vector<ParportInfo> ports;
    std::vector<std::string> names;
    if (nodes.list_dir(kParportProcDir, names) < 0)
        return ports;  // no parport driver loaded: no ports
    for (const std::string& name : names) {
        ParportInfo info;
        info.number = port_number(name);
        if (info.number < 0)
            continue;
        const std::string dir = std::string(kParportProcDir) + "/" + name;
        std::string text;
        if (nodes.read_text(dir + "/base-addr", text) < 0 || !parse_base_addr(text, info.base, info.base_hi))
            continue;
        if (nodes.read_text(dir + "/modes", text) == 0)
            info.modes = trimmed(text);
        ports.push_back(info);
    }
    std::sort(ports.begin(), ports.end(),
              [](const ParportInfo& a, const ParportInfo& b) { return a.number < b.number; });
    return ports;
}

std::optional<ParportInfo> find_parport(const std::vector<ParportInfo>& ports, std::uint16_t address)
{
    for (const ParportInfo& p : ports)
        if (p.base == address)
            return p;
    return std::nullopt;
}

std::vector<std::string> parport_nodes(NodeCalls& nodes)
{
    std::vector<std::string> entries;
    std::vector<std::string> names;
    if (nodes.list_dir("/dev", entries) < 0)
        return names;
    for (const std::string& name : entries)
        if (name.compare(0, 7, "parport") == 0)
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

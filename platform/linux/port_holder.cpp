// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/port_holder.h"

#include <algorithm>

#include "platform/word_list.h"

namespace {
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct Holder {
    std::string who;
    std::string fix;
};

Holder described(const std::string& name, const ParportInfo& info)
{
    if (starts_with(name, "lp"))
        return {"the printer driver (" + name + ")", "unload it (modprobe -r lp)"};
    if (starts_with(name, "ppdev"))
        return {"another program through " + info.device() + " (" + name + ")", "end that program first"};
    return {"the driver " + name, "unload it"};
}
}  // namespace

std::vector<std::string> port_holders(NodeCalls& nodes, int number)
{
    const std::string dir = std::string(kParportProcDir) + "/parport" + std::to_string(number) + "/devices";
    std::vector<std::string> entries;
    std::vector<std::string> names;
    if (nodes.list_dir(dir, entries) < 0)
        return names;
    for (const std::string& name : entries)
        if (name != "active")
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

bool held_through_ppdev(NodeCalls& nodes, const ParportInfo& info)
{
    const std::vector<std::string> names = port_holders(nodes, info.number);
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return starts_with(n, "ppdev"); });
}

std::string held_reason(NodeCalls& nodes, const ParportInfo& info, const std::string& device)
{
    const std::vector<std::string> names = port_holders(nodes, info.number);
    if (names.empty())
        return device + " is held by another driver, usually the printer driver: unload it (modprobe -r lp)";
    std::vector<std::string> who;
    std::vector<std::string> fixes;
    for (const std::string& name : names) {
        const Holder h = described(name, info);
        who.push_back(h.who);
        if (std::find(fixes.begin(), fixes.end(), h.fix) == fixes.end())
            fixes.push_back(h.fix);
    }
    return device + " is held by " + joined(who, " and ") + ": " + joined(fixes, "; ");
}

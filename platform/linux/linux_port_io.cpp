// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/linux_port_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/port_holder.h"
#include "platform/linux/ppdev_port.h"
#include "platform/linux/privileges.h"
#include "platform/linux/user_lookup.h"
#include "platform/shown_text.h"

namespace {
std::string hex4(std::uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%.4X", static_cast<unsigned>(v));
    return buf;
}

// "a", "a and b", "a, b and c".
std::string listing(const std::vector<std::string>& items)
{
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            s += i + 1 == items.size() ? " and " : ", ";
        s += items[i];
    }
    return s;
}

constexpr char kNoAnswer[] = "the data register does not read back what is written";

// ioperm reaches the ports 0 to 0x3FF.
constexpr unsigned kIopermLast = 0x3FF;

bool in_ioperm_range(std::uint16_t base) { return base + 2u <= kIopermLast; }
}  // namespace

const std::vector<ParportInfo>& LinuxPortIo::parports()
{
    if (!parports_)
        parports_ = list_parports(sys_);
    return *parports_;
}

// Started with privileges its user lacks (set-user-ID, set-group-ID, a
// file capability), and not by root.
bool LinuxPortIo::privileged() { return sys_.secure_exec() && sys_.getuid() != 0; }

void LinuxPortIo::reach_directly(Attempt& a)
{
    if (!in_ioperm_range(a.base)) {
        a.direct_reason = hex4(a.base) +
                          " lies above 0x3FF, where direct I/O does not reach: this port is reachable only "
                          "through ppdev (" +
                          std::string(kLoadDrivers) + "; adduser $USER lp, then log in again)";
        return;
    }
    if (a.info && held_through_ppdev(sys_, *a.info)) {
        a.direct_reason = "not used beside a program that holds the port through ppdev";
        return;
    }
    if (a.info && privileged()) {
        a.direct_reason = "not used beside the kernel's driver when lpterm is started set-user-ID or with a file "
                          "capability: free the port for ppdev";
        return;
    }
    std::optional<std::uint16_t> ecr = static_cast<std::uint16_t>(a.base + 0x402);
    if (a.info)
        ecr = a.info->base_hi != 0 ? std::optional<std::uint16_t>(a.info->base_hi + 2) : std::nullopt;
    Result<std::unique_ptr<DirectPort>> direct = DirectPort::open(sys_, a.base, ecr, lock_dir_);
    if (direct.ok())
        a.backend = std::move(direct.value);
    else
        a.direct_reason = direct.error.text();
}

std::string LinuxPortIo::no_device_reason()
{
    const std::vector<std::string> nodes = parport_nodes(sys_);
    if (parports_->empty()) {
        if (nodes.empty())
            return std::string("no /dev/parport*: load the parport_pc and ppdev modules (") + kLoadDrivers + ")";
        return std::string("the kernel lists no port in ") + kParportProcDir + ": load the parport_pc module (" +
               kLoadDrivers + ")";
    }
    // The kernel's ports, by their nodes where ppdev made them.
    std::vector<std::string> known;
    std::vector<std::string> missing;
    for (const ParportInfo& p : *parports_) {
        const std::string name = "parport" + std::to_string(p.number);
        const bool has_node = std::find(nodes.begin(), nodes.end(), name) != nodes.end();
        known.push_back((has_node ? p.device() : name) + " at " + hex4(p.base));
        if (!has_node)
            missing.push_back(p.device());
    }
    std::string reason = "no /dev/parport* at this address (the kernel has " + listing(known);
    if (!missing.empty())
        reason += "; " + listing(missing) + (missing.size() > 1 ? " are" : " is") + " missing: load ppdev (" +
                  kLoadDrivers + ")";
    return reason + ")";
}

LinuxPortIo::Attempt& LinuxPortIo::reach(std::uint16_t base)
{
    auto a = std::make_unique<Attempt>();
    a->base = base;
    a->info = find_parport(parports(), base);
    if (a->info) {
        Result<std::unique_ptr<PpdevPort>> ppdev = PpdevPort::open(sys_, sys_, *a->info);
        if (ppdev.ok())
            a->backend = std::move(ppdev.value);
        else
            a->ppdev_reason = ppdev.error.text();
        a->via_ppdev = a->backend != nullptr;
    } else {
        a->ppdev_reason = no_device_reason();
    }
    if (!a->backend)
        reach_directly(*a);
    attempts_.push_back(std::move(a));
    return *attempts_.back();
}

std::vector<std::uint16_t> LinuxPortIo::listed_bases()
{
    std::vector<std::uint16_t> bases;
    for (const ParportInfo& p : parports())
        bases.push_back(p.base);
    return bases;
}

Result<ParportInfo> LinuxPortIo::find_device(int path_fd, const std::string& device)
{
    NodeInfo node;
    if (const int r = sys_.fstat_node(path_fd, node); r != 0)
        return Error(-r, device + ": " + Error::from_rc(r).text());
    if (!node.char_device || node.major != kPpdevMajor)
        return Error(ENODEV,
                     device + " is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are");
    for (const ParportInfo& p : parports())
        if (p.number == static_cast<int>(node.minor))
            return p;
    return Error(ENODEV, device + " is the node of parport" + std::to_string(node.minor) +
                             ", which the kernel does not list: load the port's driver (" + kLoadDrivers + ")");
}

Result<std::uint16_t> LinuxPortIo::use_device(const std::string& device)
{
    Result<UniqueFd> path = look_up_as_user(sys_, sys_, sys_, device);
    if (!path.ok())
        return path.error;
    Result<ParportInfo> info = find_device(path.value.get(), device);
    if (!info.ok())
        return info.error;
    Result<std::unique_ptr<PpdevPort>> ppdev = PpdevPort::open_found(sys_, sys_, info.value, path.value.get(), device);
    path.value.reset();
    if (!ppdev.ok())
        return ppdev.error;
    auto a = std::make_unique<Attempt>();
    a->base = info.value.base;
    a->info = info.value;
    a->backend = std::move(ppdev.value);
    a->via_ppdev = true;
    attempts_.push_back(std::move(a));
    return info.value.base;
}

std::string LinuxPortIo::access_of(const ParportInfo& p)
{
    const std::string device = p.device();
    NodeInfo node;
    if (sys_.stat_node(device.c_str(), node) != 0)
        return "no:no-node";
    if (sys_.geteuid() == 0 || sys_.access(device.c_str(), R_OK | W_OK) == 0)
        return "yes";
    const std::vector<gid_t> groups = sys_.groups();
    const bool member = node.gid == sys_.getgid() || node.gid == sys_.getegid() ||
                        std::find(groups.begin(), groups.end(), node.gid) != groups.end();
    if ((node.mode & 060) == 060 && !member) {
        const std::string name = sys_.group_name(node.gid);
        return "no:group-" + (name.empty() ? std::to_string(node.gid) : name);
    }
    return "no:permissions";
}

std::vector<PortListing> LinuxPortIo::port_listing()
{
    std::vector<PortListing> list;
    const bool root = sys_.getuid() == 0;
    for (const ParportInfo& p : parports()) {
        PortListing l;
        l.node = p.device();
        l.base = p.base;
        l.ecp = p.base_hi;
        l.modes = p.modes;
        l.holders = port_holders(sys_, p.number);
        l.access = access_of(p);
        if (root_start_)  // a set-user-ID root start opens the node as root
            l.lpterm_access = l.access == "no:no-node" ? l.access : "yes";
        l.usable = ((l.access == "yes" || l.lpterm_access == "yes") && l.holders.empty()) ||
                   (root && in_ioperm_range(p.base));
        list.push_back(l);
    }
    return list;
}

std::string LinuxPortIo::refused_port_hint(std::uint16_t base)
{
    return "The kernel lists no parallel port at " + hex4(base) + ": lpterm --list shows the ports there are.";
}

Error LinuxPortIo::give_up_privileges()
{
    root_start_ = root_start_ || (sys_.geteuid() == 0 && sys_.getuid() != 0);
    return drop_privileges(sys_, sys_);
}

LinuxPortIo::Attempt& LinuxPortIo::attempt_for(std::uint16_t address, Reg& reg)
{
    for (auto& a : attempts_) {
        switch (static_cast<std::uint16_t>(address - a->base)) {
        case 0: reg = Reg::Data; return *a;
        case 1: reg = Reg::Status; return *a;
        case 2: reg = Reg::Control; return *a;
        case 0x402: reg = Reg::Ecr; return *a;
        default: break;
        }
    }
    reg = Reg::Data;
    return reach(address);
}

void LinuxPortIo::out(std::uint16_t address, std::uint8_t value)
{
    Reg reg;
    Attempt& a = attempt_for(address, reg);
    if (a.backend)
        a.backend->out(reg, value);
}

std::uint8_t LinuxPortIo::in(std::uint16_t address)
{
    Reg reg;
    Attempt& a = attempt_for(address, reg);
    return a.backend ? a.backend->in(reg) : 0xFF;
}

void LinuxPortIo::warn_about(const Attempt& a)
{
    if (!a.info)
        return;
    if (!a.via_ppdev)
        std::fprintf(notes_, "Note: using direct port I/O at %s beside the kernel's driver, since %s.\n",
                     hex4(a.base).c_str(), shown_on(notes_, a.ppdev_reason).c_str());
    if (!a.info->has_mode("TRISTATE"))
        std::fprintf(notes_,
                     "Warning: %s cannot release its data lines to the device (its modes lack TRISTATE): "
                     "uploads cannot work on this port.\n",
                     a.info->device().c_str());
}

Error LinuxPortIo::use_port(std::uint16_t base)
{
    Reg reg;
    Attempt& a = attempt_for(base, reg);
    if (!a.backend)
        return Error(ENODEV, "ppdev: " + a.ppdev_reason + "; direct I/O: " + a.direct_reason);
    if (!a.backend->failure().empty())
        return Error(EIO, a.backend->failure());
    chosen_ = &a;
    for (auto& other : attempts_)
        if (other.get() != chosen_)
            other->backend.reset();
    if (Error e = give_up_privileges(); e.failed())
        return e;
    warn_about(a);
    return {};
}

const char* LinuxPortIo::failure() const
{
    if (chosen_ == nullptr || !chosen_->backend || chosen_->backend->failure().empty())
        return nullptr;
    return chosen_->backend->failure().c_str();
}

std::vector<std::string> LinuxPortIo::explanation(const Attempt& a) const
{
    std::vector<std::string> lines;
    if (!a.via_ppdev)
        lines.push_back("ppdev: " + a.ppdev_reason);
    if (!a.backend) {
        lines.push_back("direct I/O: " + a.direct_reason);
        return lines;
    }
    const std::string via = a.via_ppdev ? "ppdev: " + a.info->device() : std::string("direct I/O");
    if (!a.backend->failure().empty())
        lines.push_back(a.via_ppdev ? "ppdev: " + a.backend->failure() : "direct I/O: " + a.backend->failure());
    else
        lines.push_back(via + (a.via_ppdev ? " reached, but " : ": reached, but ") + kNoAnswer);
    return lines;
}

void LinuxPortIo::explain_probe(std::FILE* err)
{
    // Consecutive addresses that failed alike are told once.
    for (std::size_t i = 0; i < attempts_.size();) {
        const std::vector<std::string> lines = explanation(*attempts_[i]);
        std::vector<std::string> bases{hex4(attempts_[i]->base)};
        std::size_t j = i + 1;
        for (; j < attempts_.size() && explanation(*attempts_[j]) == lines; ++j)
            bases.push_back(hex4(attempts_[j]->base));
        std::fprintf(err, "Tried the printer port%s at %s:\n", bases.size() > 1 ? "s" : "", listing(bases).c_str());
        for (const std::string& line : lines)
            std::fprintf(err, "  %s\n", shown_on(err, line).c_str());
        i = j;
    }
}

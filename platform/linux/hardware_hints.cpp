// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/hardware_hints.h"

#include <cerrno>
#include <vector>

#include "platform/linux/parport_map.h"

namespace {
constexpr char kWhatWorks[] = "an on-board parallel port, or one on a PCI or PCIe card, does";

struct Driver {
    const char* name;
    const char* folder;  // under the release's modules folder
};
constexpr Driver kDrivers[] = {{"parport_pc", "kernel/drivers/parport"}, {"ppdev", "kernel/drivers/char"}};

// A module file of the driver: name.ko, or compressed as kmod reads it.
bool has_module_file(const std::vector<std::string>& names, const std::string& driver)
{
    for (const std::string& n : names)
        for (const char* end : {"", ".xz", ".zst", ".gz"})
            if (n == driver + ".ko" + end)
                return true;
    return false;
}

bool is_built_in(const std::string& builtin, const Driver& d)
{
    const std::string line = std::string(d.folder) + "/" + d.name + ".ko";
    for (std::size_t at = builtin.find(line); at != std::string::npos; at = builtin.find(line, at + 1))
        if ((at == 0 || builtin[at - 1] == '\n') &&
            (at + line.size() == builtin.size() || builtin[at + line.size()] == '\n'))
            return true;
    return false;
}

std::string release_of(NodeCalls& calls)
{
    std::string release;
    if (calls.read_text("/proc/sys/kernel/osrelease", release) != 0)
        return {};
    while (!release.empty() && (release.back() == '\n' || release.back() == ' '))
        release.pop_back();
    return release;
}

constexpr char kAKernelThatHasThem[] =
    "boot a kernel built with them (CONFIG_PARPORT_PC and CONFIG_PPDEV, as Debian's own kernels are)";
}  // namespace

std::string not_ppdev_reason(const std::string& device, const NodeInfo& node)
{
    if (node.char_device && node.major == kUsbPrinterMajor)
        return device +
               " is a USB printer cable (usblp): it speaks only the printer protocol and cannot drive the "
               "port's lines one at a time, as the device needs; " +
               kWhatWorks + " (lpterm --list shows the ports there are)";
    return device + " is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are";
}

std::string missing_drivers_reason(NodeCalls& calls)
{
    const std::string release = release_of(calls);
    if (release.empty())
        return {};
    std::string ignored;
    if (calls.read_text("/proc/modules", ignored) == -ENOENT)
        return "this kernel (" + release +
               ") has no parport driver and cannot load one: it was built without loadable modules; to use ppdev, " +
               kAKernelThatHasThem;
    const std::string folder = "/lib/modules/" + release;
    std::vector<std::string> names;
    if (calls.list_dir(folder, names) == -ENOENT)
        return "this kernel (" + release + ") has no modules folder " + folder +
               ": modprobe finds no parport_pc or ppdev; install this kernel's modules, or " + kAKernelThatHasThem;
    std::string builtin;
    calls.read_text(folder + "/modules.builtin", builtin);
    std::vector<std::string> missing;
    for (const Driver& d : kDrivers) {
        calls.list_dir(folder + "/" + d.folder, names);
        if (!has_module_file(names, d.name) && !is_built_in(builtin, d))
            missing.emplace_back(d.name);
    }
    if (missing.empty())
        return {};
    const std::string which = missing.size() == 2 ? "parport_pc or ppdev driver" : missing.front() + " driver";
    return "this kernel (" + release + ") has no " + which + ", neither in " + folder +
           " nor built in, so modprobe cannot load it; to use ppdev, " + kAKernelThatHasThem;
}

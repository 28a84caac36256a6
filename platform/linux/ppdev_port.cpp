// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/ppdev_port.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/linux/port_holder.h"

namespace {
constexpr std::uint8_t kDirectionBit = 0x20;
constexpr std::uint8_t kControlLines = 0x0F;
constexpr std::uint8_t kEcrModeMask = 0xE0;
}  // namespace

namespace {
// A descriptor opened again must still be the port's node.
bool is_node_of(SysCalls& sys, int fd, const ParportInfo& info)
{
    NodeInfo node;
    return sys.fstat_node(fd, node) == 0 && node.char_device && node.major == kPpdevMajor &&
           node.minor == static_cast<unsigned>(info.number);
}

// Why `device` did not open, with the fix.
std::string open_reason(int fd, const std::string& device)
{
    if (fd == -ENOENT)
        return device + " does not exist: load the ppdev module (" + kLoadDrivers + ")";
    if (fd == -EACCES || fd == -EPERM)
        return device + ": permission denied: add the user to group lp (adduser $USER lp, then log in again)";
    return device + ": " + errno_text(fd);
}
}  // namespace

std::unique_ptr<PpdevPort> PpdevPort::claimed(SysCalls& sys, UniqueFd fd, const ParportInfo& info,
                                              const std::string& device, std::string& reason)
{
    int r = sys.ioctl(fd.get(), PPEXCL, nullptr);
    if (r == 0)
        r = sys.ioctl(fd.get(), PPCLAIM, nullptr);
    if (r != 0) {
        if (r == -ENXIO)
            reason = held_reason(sys, info, device);
        else
            reason = device + ": claiming the port failed: " + errno_text(r);
        return nullptr;
    }
    return std::unique_ptr<PpdevPort>(new PpdevPort(sys, std::move(fd), device));
}

std::unique_ptr<PpdevPort> PpdevPort::open(SysCalls& sys, const ParportInfo& info, std::string& reason)
{
    const std::string device = info.device();
    const int fd = sys.open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        reason = open_reason(fd, device);
        return nullptr;
    }
    return claimed(sys, UniqueFd(fd, &sys), info, device, reason);
}

std::unique_ptr<PpdevPort> PpdevPort::open_found(SysCalls& sys, const ParportInfo& info, int path_fd,
                                                 const std::string& name, std::string& reason)
{
    // The same inode again, through the descriptor; where /proc is missing,
    // the kernel's own node of that port, which must then be the same port.
    const std::string again = "/proc/self/fd/" + std::to_string(path_fd);
    int fd = sys.open(again.c_str(), O_RDWR | O_NOCTTY);
    if (fd == -ENOENT) {
        fd = sys.open(info.device().c_str(), O_RDWR | O_NOCTTY);
        if (fd == -ENOENT) {
            reason = name + " cannot be opened again: neither /proc nor " + info.device() + " is there";
            return nullptr;
        }
    }
    if (fd < 0) {
        reason = open_reason(fd, name);
        return nullptr;
    }
    UniqueFd opened(fd, &sys);
    if (!is_node_of(sys, fd, info)) {
        reason = name + " changed while it was opened: name the port's node again";
        return nullptr;
    }
    return claimed(sys, std::move(opened), info, name, reason);
}

PpdevPort::~PpdevPort() = default;

void PpdevPort::fail(const std::string& what)
{
    if (failure_.empty())
        failure_ = device_ + ": " + what;
}

bool PpdevPort::call(unsigned long request, const char* name, void* arg)
{
    if (!failure_.empty())
        return false;
    const int r = sys_.ioctl(fd_.get(), request, arg);
    if (r != 0)
        fail(std::string(name) + " failed: " + errno_text(r));
    return r == 0;
}

void PpdevPort::out(Reg reg, std::uint8_t value)
{
    switch (reg) {
    case Reg::Data: call(PPWDATA, "PPWDATA", &value); return;
    case Reg::Control: {
        const int direction = (value & kDirectionBit) ? 1 : 0;
        if (direction != direction_) {
            int arg = direction;
            if (!call(PPDATADIR, "PPDATADIR", &arg))
                return;
            direction_ = direction;
        }
        std::uint8_t lines = value & kControlLines;
        call(PPWCONTROL, "PPWCONTROL", &lines);
        return;
    }
    case Reg::Ecr:
        // The claim left the port in byte mode: that write is already done.
        if ((value & kEcrModeMask) != 0x20)
            fail("the ECR can only be left in byte mode");
        return;
    case Reg::Status: fail("the status register cannot be written"); return;
    }
}

std::uint8_t PpdevPort::in(Reg reg)
{
    // The device answers on the data lines only.
    if (reg != Reg::Data) {
        fail("only the data register can be read");
        return 0xFF;
    }
    std::uint8_t value = 0xFF;
    if (!call(PPRDATA, "PPRDATA", &value))
        return 0xFF;
    return value;
}

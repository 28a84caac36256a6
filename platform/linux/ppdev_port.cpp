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
bool is_node_of(NodeCalls& nodes, int fd, const ParportInfo& info)
{
    NodeInfo node;
    // Asks the open descriptor and not a path, so what is checked is what the ioctls will reach. A
    // failed fstat counts as not being the node.
    return nodes.fstat_node(fd, node) == 0 && node.char_device && node.major == kPpdevMajor &&
           node.minor == static_cast<unsigned>(info.number);
}

// Why `device` did not open, with the fix.
Error open_error(int fd, const std::string& device)
{
    if (fd == -ENOENT)
        return Error(ENOENT, device + " does not exist: load the ppdev module (" + kLoadDrivers + ")");
    if (fd == -EACCES || fd == -EPERM)
        return Error(-fd,
                     device + ": permission denied: add the user to group lp (adduser $USER lp, then log in again)");
    return Error(-fd, device + ": " + Error::from_rc(fd).text());
}
}  // namespace

Result<std::unique_ptr<PpdevPort>> PpdevPort::claimed(NodeCalls& nodes, PortCalls& port, UniqueFd fd,
                                                      const ParportInfo& info, const std::string& device)
{
    // PPEXCL only marks this descriptor as wanting the port alone. PPCLAIM acts on that mark when
    // it registers the device, so the order cannot be swapped. On each error return below, `fd`
    // goes out of scope and closes the node.
    int r = port.ioctl(fd.get(), PPEXCL, nullptr);
    if (r == 0)
        r = port.ioctl(fd.get(), PPCLAIM, nullptr);
    // ENXIO is what ppdev answers when it cannot register the device, so it alone gets the text
    // that looks for holders.
    if (r == -ENXIO)
        return Error(ENXIO, held_reason(nodes, info, device));
    if (r != 0)
        return Error(-r, device + ": claiming the port failed: " + Error::from_rc(r).text());
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<PpdevPort>(new PpdevPort(port, std::move(fd), device));
}

Result<std::unique_ptr<PpdevPort>> PpdevPort::open(NodeCalls& nodes, PortCalls& port, const ParportInfo& info)
{
    const std::string device = info.device();
    const int fd = nodes.open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return open_error(fd, device);
    return claimed(nodes, port, UniqueFd(fd, &nodes), info, device);
}

Result<std::unique_ptr<PpdevPort>> PpdevPort::open_found(NodeCalls& nodes, PortCalls& port, const ParportInfo& info,
                                                         int path_fd, const std::string& name)
{
    // The same inode again, through the descriptor; where /proc is missing,
    // the kernel's own node of that port, which must then be the same port.
    const std::string again = "/proc/self/fd/" + std::to_string(path_fd);
    // An O_PATH descriptor takes no ioctl, so a full open is needed. Going through /proc reaches
    // the inode already held, even if its name now leads elsewhere.
    int fd = nodes.open(again.c_str(), O_RDWR | O_NOCTTY);
    if (fd == -ENOENT) {
        fd = nodes.open(info.device().c_str(), O_RDWR | O_NOCTTY);
        if (fd == -ENOENT)
            return Error(ENOENT, name + " cannot be opened again: neither /proc nor " + info.device() + " is there");
    }
    if (fd < 0)
        return open_error(fd, name);
    // Owned before the check, so a mismatch closes it on return.
    UniqueFd opened(fd, &nodes);
    if (!is_node_of(nodes, fd, info))
        return Error(ESTALE, name + " changed while it was opened: name the port's node again");
    return claimed(nodes, port, std::move(opened), info, name);
}

PpdevPort::~PpdevPort() = default;

void PpdevPort::fail(const std::string& what)
{
    // The first failure is kept, since later ones may only follow from it.
    if (failure_.empty())
        failure_ = device_ + ": " + what;
}

bool PpdevPort::call(unsigned long request, const char* name, void* arg)
{
    // After a failure no further ioctl is sent, so the port stays as the last successful call left
    // it.
    if (!failure_.empty())
        return false;
    const int r = port_.ioctl(fd_.get(), request, arg);
    if (r != 0)
        fail(std::string(name) + " failed: " + Error::from_rc(r).text());
    return r == 0;
}

void PpdevPort::out(Reg reg, std::uint8_t value)
{
    switch (reg) {
    case Reg::Data: call(PPWDATA, "PPWDATA", &value); return;
    case Reg::Control: {
        const int direction = (value & kDirectionBit) ? 1 : 0;
        // direction_ starts at -1, so the first control write sends PPDATADIR whatever its value.
        // Writes of 0x0C, 0x2C and 0x2E give directions 0, 1 and 1, hence two PPDATADIR calls. The
        // new direction is stored only once the kernel took it.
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
    // Only the top three bits count: 0x35 masks to 0x20 and passes, 0x14 masks to 0 and fails.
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
        // 0xFF may also be a genuine data byte, so the value alone does not tell a caller that the
        // read failed; failure_ does.
        fail("only the data register can be read");
        return 0xFF;
    }
    std::uint8_t value = 0xFF;
    if (!call(PPRDATA, "PPRDATA", &value))
        return 0xFF;
    return value;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/direct_port.h"

#include <cerrno>
#include <cstdio>

std::string ioperm_reason(int negative_errno)
{
    switch (-negative_errno) {
    case EPERM: return "ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO";
    case ENOSYS: return "ioperm is not built into this kernel (ENOSYS): use ppdev instead";
    default: return "ioperm failed: " + errno_text(negative_errno);
    }
}

std::string port_lock_path(const std::string& dir, std::uint16_t base)
{
    char name[32];
    std::snprintf(name, sizeof name, "/lpterm-0x%.4X.lock", static_cast<unsigned>(base));
    return dir + name;
}

namespace {
std::string lock_reason(int negative_errno, std::uint16_t base, const std::string& path)
{
    char port[8];
    std::snprintf(port, sizeof port, "0x%.4X", static_cast<unsigned>(base));
    if (negative_errno == -EWOULDBLOCK)
        return std::string("the port at ") + port + " is in use by another lpterm (it holds " + path +
               "): end that one first";
    const std::string dir = path.substr(0, path.rfind('/'));
    if (negative_errno == -ENOTDIR)
        return "cannot take the port's lock " + path + ": " + dir +
               " must be a folder of root's that no one else may write (remove it; a start as root makes it again)";
    if (negative_errno == -EACCES || negative_errno == -EPERM)
        return "cannot take the port's lock " + path + ": " + errno_text(negative_errno) + " (only root may write " +
               dir + ": start lpterm as root, or installed set-user-ID root)";
    return "cannot take the port's lock " + path + ": " + errno_text(negative_errno) + " (it must be a plain file)";
}
}  // namespace

void DirectPort::give_back(SysCalls& sys, std::uint16_t base, std::optional<std::uint16_t> ecr)
{
    sys.ioperm(base, 3, 0);
    if (ecr)
        sys.ioperm(*ecr, 1, 0);
}

std::unique_ptr<DirectPort> DirectPort::open(SysCalls& sys, std::uint16_t base, std::optional<std::uint16_t> ecr,
                                             const std::string& lock_dir, std::string& reason)
{
    if (const int r = sys.ioperm(base, 3, 1); r != 0) {
        reason = ioperm_reason(r);
        return nullptr;
    }
    if (ecr) {
        if (const int r = sys.ioperm(*ecr, 1, 1); r != 0) {
            sys.ioperm(base, 3, 0);
            reason = ioperm_reason(r);
            return nullptr;
        }
    }
    const std::string path = port_lock_path(lock_dir, base);
    const int lock_fd = sys.lock_file(path.c_str());
    if (lock_fd < 0) {
        give_back(sys, base, ecr);
        reason = lock_reason(lock_fd, base, path);
        return nullptr;
    }
    return std::unique_ptr<DirectPort>(new DirectPort(sys, base, ecr, UniqueFd(lock_fd, &sys)));
}

DirectPort::~DirectPort() { give_back(sys_, base_, ecr_); }

std::optional<std::uint16_t> DirectPort::address(Reg reg) const
{
    switch (reg) {
    case Reg::Data: return base_;
    case Reg::Status: return static_cast<std::uint16_t>(base_ + 1);
    case Reg::Control: return static_cast<std::uint16_t>(base_ + 2);
    case Reg::Ecr: return ecr_;
    }
    return std::nullopt;
}

void DirectPort::out(Reg reg, std::uint8_t value)
{
    if (const auto a = address(reg))
        sys_.outb(value, *a);
}

std::uint8_t DirectPort::in(Reg reg)
{
    const auto a = address(reg);
    return a ? sys_.inb(*a) : 0xFF;
}

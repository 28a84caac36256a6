// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/direct_port.h"

#include <cerrno>
#include <cstdio>

#include "platform/pc_port.h"

namespace {
constexpr unsigned kIopermLast = 0x3FF;
}  // namespace

bool in_ioperm_range(std::uint16_t base) { return base + 2u <= kIopermLast; }

std::string port_lock_path(const std::string& dir, std::uint16_t base)
{
    char name[32];
    std::snprintf(name, sizeof name, "/lpterm-0x%.4X.lock", static_cast<unsigned>(base));
    return dir + name;
}

namespace {
// Why ioperm refused, with the fix.
Error ioperm_error(int rc)
{
    switch (-rc) {
    case EPERM: return Error(EPERM, "ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO");
    case ENOSYS: return Error(ENOSYS, "ioperm is not built into this kernel (ENOSYS): use ppdev instead");
    default: return Error(-rc, "ioperm failed: " + Error::from_rc(rc).text());
    }
}

// Why the port's lock at `path` cannot be had, with the fix.
Error lock_error(int rc, std::uint16_t base, const std::string& path)
{
    const std::string said = Error::from_rc(rc).text();
    if (rc == -EWOULDBLOCK)
        return Error(EWOULDBLOCK, "the port at " + hex4(base) + " is in use by another lpterm (it holds " + path +
                                      "): end that one first");
    const std::string dir = path.substr(0, path.rfind('/'));
    if (rc == -ENOTDIR)
        return Error(ENOTDIR, "cannot take the port's lock " + path + ": " + dir +
                                  " must be a folder of root's that no one else may write (remove it; a start as "
                                  "root makes it again)");
    if (rc == -EACCES || rc == -EPERM)
        return Error(-rc, "cannot take the port's lock " + path + ": " + said + " (only root may write " + dir +
                              ": start lpterm as root, or installed set-user-ID root)");
    return Error(-rc, "cannot take the port's lock " + path + ": " + said + " (it must be a plain file)");
}
}  // namespace

void DirectPort::give_back(PortCalls& port, std::uint16_t base, std::optional<std::uint16_t> ecr)
{
    port.ioperm(base, 3, 0);
    if (ecr)
        port.ioperm(*ecr, 1, 0);
}

Result<std::unique_ptr<DirectPort>> DirectPort::open(PortCalls& port, std::uint16_t base,
                                                     std::optional<std::uint16_t> ecr, const std::string& lock_dir)
{
    if (const int r = port.ioperm(base, 3, 1); r != 0)
        return ioperm_error(r);
    if (ecr) {
        if (const int r = port.ioperm(*ecr, 1, 1); r != 0) {
            port.ioperm(base, 3, 0);
            return ioperm_error(r);
        }
    }
    const std::string path = port_lock_path(lock_dir, base);
    const int lock_fd = port.lock_file(path.c_str());
    if (lock_fd < 0) {
        give_back(port, base, ecr);
        return lock_error(lock_fd, base, path);
    }
    return std::unique_ptr<DirectPort>(new DirectPort(port, base, ecr, UniqueFd(lock_fd, &port)));
}

DirectPort::~DirectPort() { give_back(port_, base_, ecr_); }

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
        port_.outb(value, *a);
}

std::uint8_t DirectPort::in(Reg reg)
{
    const auto a = address(reg);
    return a ? port_.inb(*a) : 0xFF;
}

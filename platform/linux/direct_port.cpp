// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/direct_port.h"

#include <cerrno>

std::string ioperm_reason(int negative_errno)
{
    switch (-negative_errno) {
    case EPERM: return "ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO";
    case ENOSYS: return "ioperm is not built into this kernel (ENOSYS): use ppdev instead";
    default: return "ioperm failed: " + errno_text(negative_errno);
    }
}

std::unique_ptr<DirectPort> DirectPort::open(SysCalls& sys, std::uint16_t base, std::optional<std::uint16_t> ecr,
                                             std::string& reason)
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
    return std::unique_ptr<DirectPort>(new DirectPort(sys, base, ecr));
}

DirectPort::~DirectPort()
{
    sys_.ioperm(base_, 3, 0);
    if (ecr_)
        sys_.ioperm(*ecr_, 1, 0);
}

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

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm's own ppdev backend with /dev/null for the device: every access
// makes its real ioctl, which /dev/null refuses; the refusal is taken as
// success so that the backend carries on. What is left is the cost of one
// access along the real path, without a parallel port.
#pragma once
#include <memory>

#include "platform/linux/ppdev_port.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/port_io.h"

class DevNullSysCalls : public RealSysCalls {
public:
    int open(const char*, int flags) override { return RealSysCalls::open("/dev/null", flags); }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        (void)RealSysCalls::ioctl(fd, request, arg);
        return 0;
    }
};

// Addresses to registers, as lpterm maps them onto a reached port.
class PpdevOnDevNull : public PortIo {
public:
    PpdevOnDevNull()
    {
        ParportInfo info;
        info.number = 0;
        info.base = 0x378;
        Result<std::unique_ptr<PpdevPort>> opened = PpdevPort::open(sys_, sys_, info);
        backend_ = std::move(opened.value);
    }

    bool ok() const { return backend_ != nullptr; }

    void out(std::uint16_t address, std::uint8_t value) override { backend_->out(reg(address), value); }
    std::uint8_t in(std::uint16_t address) override { return backend_->in(reg(address)); }
    const char* failure() const override { return backend_->failure().empty() ? nullptr : backend_->failure().c_str(); }

private:
    static Reg reg(std::uint16_t address)
    {
        switch (address - 0x378) {
        case 1: return Reg::Status;
        case 2: return Reg::Control;
        case 0x402: return Reg::Ecr;
        default: return Reg::Data;
        }
    }

    DevNullSysCalls sys_;
    std::unique_ptr<PpdevPort> backend_;
};

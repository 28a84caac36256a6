// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm's own ppdev backend with /dev/null for the device: every access
// makes its real ioctl, which /dev/null refuses; the refusal is taken as
// success so that the backend carries on. What is left is the cost of one
// access along the real path, without a parallel port.
#pragma once
#include <memory>

#include "platform/linux/ppdev_port.h"
#include "platform/linux/real_sys_calls.h"

class DevNullSysCalls : public RealSysCalls {
public:
    int open(const char* /*path*/, int flags) override { return RealSysCalls::open("/dev/null", flags); }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        (void)RealSysCalls::ioctl(fd, request, arg);
        return 0;
    }
};

// The backend's registers, as lpterm reaches a claimed port.
class PpdevOnDevNull {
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
    PortRegisters& registers() { return *backend_; }

private:
    DevNullSysCalls sys_;
    std::unique_ptr<PpdevPort> backend_;
};

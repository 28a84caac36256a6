// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the ppdev backend's cost: every access is one ioctl with the
// ppdev request code, on /dev/null, which refuses it with ENOTTY after the
// same system call entry and exit. Reads return `held`: 0xFF (undriven
// lines) unless a benchmark sets it.
#pragma once
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/port_registers.h"

class IoctlStandInPort : public PortRegisters {
public:
    IoctlStandInPort() : fd_(open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~IoctlStandInPort() override { close(fd_); }
    IoctlStandInPort(const IoctlStandInPort&) = delete;
    IoctlStandInPort& operator=(const IoctlStandInPort&) = delete;

    bool ok() const { return fd_ >= 0; }

    void out(Reg reg, std::uint8_t value) override
    {
        const unsigned long request = reg == Reg::Control ? PPWCONTROL : PPWDATA;
        refused_ += ioctl(fd_, request, &value) != 0;
    }

    std::uint8_t in(Reg /*reg*/) override
    {
        std::uint8_t value = 0xFF;
        refused_ += ioctl(fd_, PPRDATA, &value) != 0;
        return held;
    }

    // A refused ioctl is the cost measured, not a failure.
    Error failure() const override { return {}; }

    std::uint8_t held = 0xFF;

    long refused() const { return refused_; }

private:
    int fd_;
    long refused_ = 0;
};

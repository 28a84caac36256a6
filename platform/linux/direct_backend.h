// SPDX-License-Identifier: GPL-2.0-or-later
// The direct I/O backend: a port's registers through ioperm, inb and outb
// (platform/linux/direct_port.h), where ppdev cannot serve. It reaches the
// three classic bases and the kernel's ports below 0x3FF, locked for as
// long as it holds them, and never beside a program that holds the port
// through ppdev; beside the kernel's own driver only when real root started
// it: set-user-ID or with a file capability, lpterm never drives a port
// beside the driver or program that holds it. --list marks the kernel's
// ports below 0x3FF usable for root.
#pragma once
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/linux/direct_port.h"
#include "platform/linux/kernel_ports.h"
#include "platform/port_backend.h"

class DirectBackend : public PortBackend {
public:
    DirectBackend(KernelPorts& kernel, Clock& clock, std::string lock_dir = kLockDir)
        : kernel_(kernel), clock_(clock), lock_dir_(std::move(lock_dir))
    {}

    std::string_view name() const override { return "direct I/O"; }
    std::vector<PortPlace> places() override { return pc_places(kernel_.bases()); }
    std::optional<PortPlace> argument_place(const char* text) override
    {
        return pc_argument_place(text, kernel_.bases());
    }
    std::string refusal_hint(const char* /*text*/) override { return {}; }
    bool takes_device(const std::string& /*device*/) override { return false; }
    Result<Reached> open_device(const std::string& device, PortPlace& place) override;
    Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& earlier) override;
    std::vector<PortListing> listing() override;
    std::string none_listed() override { return {}; }

private:
    KernelPorts& kernel_;
    Clock& clock_;
    std::string lock_dir_;
};

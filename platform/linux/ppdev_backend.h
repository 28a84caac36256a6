// SPDX-License-Identifier: GPL-2.0-or-later
// The ppdev backend: the kernel's ports through /dev/parportN (Linux's
// ppdev driver), claimed exclusively (platform/linux/ppdev_port.h). It
// reaches the ports the kernel lists, at their bases, and takes the port
// argument and --device (a node, or a link to one, looked up once as the
// user). --list shows every port the kernel lists.
#pragma once
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/linux/ftdi_name.h"
#include "platform/linux/kernel_ports.h"
#include "platform/port_backend.h"
#include "platform/unique_fd.h"

class PpdevBackend : public PortBackend {
public:
    PpdevBackend(KernelPorts& kernel, Clock& clock) : kernel_(kernel), sys_(kernel.sys()), clock_(clock) {}

    std::string_view name() const override { return "ppdev"; }
    std::vector<PortPlace> places() override { return pc_places(kernel_.bases()); }
    std::optional<PortPlace> argument_place(const char* text) override
    {
        return pc_argument_place(text, kernel_.bases());
    }
    std::string refusal_hint(const char* text) override;
    // Every name but a USB bridge's (ftdi...): a node, or a link to one.
    bool takes_device(const std::string& device) override { return !is_bridge_name(device); }
    Result<Reached> open_device(const std::string& device, PortPlace& place) override;
    Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& earlier) override;
    std::vector<PortListing> listing() override;
    std::string none_listed() override;

private:
    Result<ParportInfo> find_device(int path_fd, const std::string& device);
    std::string no_device_reason();

    KernelPorts& kernel_;
    SysCalls& sys_;
    Clock& clock_;
};

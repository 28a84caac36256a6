// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_port.h"

void SimPort::count_access()
{
    ++accesses_;
    if (clock_ != nullptr) {
        clock_->advance_us(1);
        device_.set_time_ns(clock_->now_us() * 1000);
    } else if (device_clock_ != nullptr) {
        device_.set_time_ns(device_clock_->fine_ns());
    } else {
        device_.set_time_ns(accesses_ * 1000);
    }
}

void SimPort::out(std::uint16_t address, std::uint8_t value)
{
    count_access();
    if (address == base_)
        device_.write_data(value);
    else if (address == base_ + 2)
        device_.write_ctrl(value);
    else if (address == base_ + 0x402)
        device_.write_ecr(value);
    else if (address == base_ + 1)
        device_.other_access();
}

std::uint8_t SimPort::in(std::uint16_t address)
{
    count_access();
    if (address == base_)
        return device_.read_data();
    if (address == base_ + 1 || address == base_ + 2 || address == base_ + 0x402)
        device_.other_access();
    return 0xFF;
}

Error SimPort::use_port(std::uint16_t base)
{
    base_ = base;
    return {};
}

std::vector<PortListing> SimPort::port_listing()
{
    PortListing p;
    p.node = "simulated";
    p.base = kBase;
    p.ecp = kBase + 0x400;
    p.modes = "PCSPP,TRISTATE,ECP";
    p.usable = true;
    return {p};
}

Result<std::uint16_t> SimPort::use_device(const std::string& device)
{
    return Error(ENODEV, device + ": the simulated port has no device node (leave out --device)");
}

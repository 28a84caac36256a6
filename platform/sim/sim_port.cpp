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

void SimPort::out(Reg reg, std::uint8_t value)
{
    count_access();
    switch (reg) {
    case Reg::Data: device_.write_data(value); return;
    case Reg::Control: device_.write_ctrl(value); return;
    case Reg::Ecr: device_.write_ecr(value); return;
    case Reg::Status: device_.other_access(); return;
    }
}

std::uint8_t SimPort::in(Reg reg)
{
    count_access();
    if (reg == Reg::Data)
        return device_.read_data();
    device_.other_access();
    return 0xFF;
}

namespace {
// The registers at `base`, which reach the device only while it is wired
// there.
class SimRegistersAt : public PortRegisters {
public:
    SimRegistersAt(SimPort& port, std::uint16_t base) : port_(port), base_(base) {}
    void out(Reg reg, std::uint8_t value) override
    {
        if (port_.base() == base_)
            port_.out(reg, value);
        else
            port_.count_access();
    }
    std::uint8_t in(Reg reg) override
    {
        if (port_.base() == base_)
            return port_.in(reg);
        port_.count_access();
        return 0xFF;
    }
    Error failure() const override { return port_.base() == base_ ? port_.failure() : Error(); }

private:
    SimPort& port_;
    std::uint16_t base_;
};
}  // namespace

std::unique_ptr<PortRegisters> SimPort::registers_at(std::uint16_t base)
{
    return std::make_unique<SimRegistersAt>(*this, base);
}

// SPDX-License-Identifier: GPL-2.0-or-later
// A backend of the PC's port over a bus of addresses, for the probe's
// tests: it offers the three classic bases and `listed`, and the registers
// of a base sit at base, base + 1, base + 2 and base + 0x402, each access
// one call on the bus.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/pc_port.h"
#include "platform/port_backend.h"
#include "platform/register_lines.h"

class AddressBus {
public:
    virtual ~AddressBus() = default;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;
};

class BusBackend : public PortBackend {
public:
    BusBackend(AddressBus& bus, Clock& clock, std::vector<std::uint16_t> listed = {})
        : bus_(bus), clock_(clock), listed_(std::move(listed))
    {}
    std::string_view name() const override { return "bus"; }
    std::vector<PortPlace> places() override { return pc_places(listed_); }
    std::optional<PortPlace> argument_place(const char* text) override { return pc_argument_place(text, listed_); }
    std::string refusal_hint(const char* /*text*/) override { return {}; }
    bool takes_device(const std::string& /*device*/) override { return false; }
    Result<Reached> open_device(const std::string& device, PortPlace& /*place*/) override
    {
        return Error(ENODEV, device);
    }
    Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& /*earlier*/) override
    {
        return Reached{std::make_unique<RegisterLines>(std::make_unique<At>(bus_,
                                                                            static_cast<std::uint16_t>(place.key)),
                                                       clock_),
                       {},
                       {}};
    }
    std::vector<PortListing> listing() override { return {}; }
    std::string none_listed() override { return {}; }

private:
    class At : public PortRegisters {
    public:
        At(AddressBus& bus, std::uint16_t base) : bus_(bus), base_(base) {}
        void out(Reg reg, std::uint8_t value) override { bus_.out(address(reg), value); }
        std::uint8_t in(Reg reg) override { return bus_.in(address(reg)); }
        Error failure() const override { return {}; }

    private:
        std::uint16_t address(Reg reg) const
        {
            switch (reg) {
            case Reg::Data: return base_;
            case Reg::Status: return static_cast<std::uint16_t>(base_ + 1);
            case Reg::Control: return static_cast<std::uint16_t>(base_ + 2);
            case Reg::Ecr: return static_cast<std::uint16_t>(base_ + 0x402);
            }
            return base_;
        }
        AddressBus& bus_;
        std::uint16_t base_;
    };

    AddressBus& bus_;
    Clock& clock_;
    std::vector<std::uint16_t> listed_;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// One way of reaching the registers of one parallel port (ppdev or direct
// port I/O). A backend that fails an access records why and from then on
// does nothing: writes are dropped and reads give 0xFF.
#pragma once
#include <cstdint>
#include <string>

enum class Reg { Data, Status, Control, Ecr };

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual void out(Reg reg, std::uint8_t value) = 0;
    virtual std::uint8_t in(Reg reg) = 0;

    // The first failed access, or empty.
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
};

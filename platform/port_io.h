// SPDX-License-Identifier: GPL-2.0-or-later
// Access to the PC's I/O address space as the parallel port sees it: the data
// register at a port's base, control at base + 2, the ECP extended control
// register at base + 0x402. Probing tries several bases, so every access names
// its full address.
//
// A real port can fail once it is in use: failure() lets start-up and the
// main loop say so. Finding and choosing the port is PortFinder's.
#pragma once
#include <cstdint>

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;

    // Why an access to the chosen port failed, or null. After a failure the
    // port does nothing more.
    virtual const char* failure() const = 0;
};

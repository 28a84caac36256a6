// SPDX-License-Identifier: GPL-2.0-or-later
// The registers of one PC parallel port, as a backend reaches them (ppdev,
// direct port I/O, the simulated port): data, status, control and the ECP
// extended control register. One call is one access, with no delay of its
// own. A backend that fails an access records why and from then on does
// nothing: writes are dropped and reads give 0xFF.
#pragma once
#include <cstdint>
#include <string>

#include "platform/error.h"

enum class Reg { Data, Status, Control, Ecr };

class PortRegisters {
public:
    virtual ~PortRegisters() = default;
    virtual void out(Reg reg, std::uint8_t value) = 0;
    virtual std::uint8_t in(Reg reg) = 0;

    // The first failed access; no failure while every access worked.
    virtual Error failure() const = 0;
};

// A backend whose failure is the text it recorded at the first failed
// access.
class RecordedFailure : public PortRegisters {
public:
    Error failure() const override { return failure_.empty() ? Error() : Error(EIO, failure_); }
    const std::string& failure_text() const { return failure_; }

protected:
    std::string failure_;
};

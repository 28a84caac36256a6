// SPDX-License-Identifier: GPL-2.0-or-later
// A port as the benchmarks drive it: registers owned elsewhere (the
// simulated port, a stand-in), the PC port's lines over them on a clock,
// and the link layer's Port on those lines.
#pragma once
#include <cstdint>

#include "link/port.h"
#include "platform/register_lines.h"

struct BenchPort {
    BenchPort(PortRegisters& regs, Clock& clock) : lines(regs, clock), port(&lines, clock, "0x0378") {}
    BenchPort(const BenchPort&) = delete;
    BenchPort& operator=(const BenchPort&) = delete;

    // dly as start-up gives it to the lines.
    void set_dly(std::int32_t dly)
    {
        port.dly = dly;
        lines.set_pace(dly);
    }

    RegisterLines lines;
    Port port;
};

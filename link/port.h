// SPDX-License-Identifier: GPL-2.0-or-later
// The chosen port, as the link layer drives it: its lines
// (platform/port_lines.h), the clock, its name for messages and dly. Start-up
// sets them; every operation of the wire goes through the lines.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/port_lines.h"

struct Port {
    Port(PortLines* l, Clock& c, std::string n = {}, std::int32_t d = 0)
        : lines(l), clock(c), name(std::move(n)), dly(d)
    {}

    PortLines* lines = nullptr;  // null: none chosen yet
    Clock& clock;
    std::string name;                   // as messages name it: "0x0378"
    std::int32_t dly = 0;               // data writes per millisecond, as calibrated
    std::unique_ptr<PortLines> chosen;  // the lines start-up chose, which lines points to
};

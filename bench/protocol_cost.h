// SPDX-License-Identifier: GPL-2.0-or-later
// Port accesses the program spends per character sent and per byte received,
// counted on the virtual clock (where counts are exact), beside what the wire
// format itself needs. Any excess is overhead of ours.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProtocolRow {
    std::string what;
    std::string formula;
    std::int64_t wire = 0;      // accesses the wire format needs
    std::int64_t measured = 0;  // accesses the program made
};

struct ProtocolCost {
    std::int32_t dly = 0;     // as calibrated on the virtual clock
    std::int64_t settle = 0;  // s, the receiver's settle and acknowledge length
    std::vector<ProtocolRow> rows;
};

ProtocolCost measure_protocol_cost();

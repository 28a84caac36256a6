// SPDX-License-Identifier: GPL-2.0-or-later
// The time the program spends per character sent and per byte received, on
// the virtual clock (where it is exact), in write times (1/dly ms each),
// beside what the wire's model says it costs (link/wire_cost.h); any excess
// is overhead of ours. With it the port accesses the program made, counted
// on the simulated port: since the holds sleep, far fewer than their write
// times.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProtocolRow {
    std::string what;
    std::string formula;
    std::int64_t wire = 0;      // write times the wire's model gives
    std::int64_t measured = 0;  // write times the program took
    std::int64_t accesses = 0;  // port accesses the program made
};

struct ProtocolCost {
    std::int32_t dly = 0;        // as calibrated on the virtual clock
    std::int64_t margin_ns = 0;  // the sleep margin start-up measured there
    std::int64_t settle = 0;     // the receiver's settle, in write times
    std::vector<ProtocolRow> rows;
};

ProtocolCost measure_protocol_cost();

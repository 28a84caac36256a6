// SPDX-License-Identifier: GPL-2.0-or-later
// The waits of the wire on the real monotonic clock, busy (no sleep margin,
// as with --busy-wait), three ways side by side: the program's own wait (a
// hold its count of accesses at dly and then the clock; the receiver's
// clocked waits the clock after a few accesses), the same code with a clock
// on which time is always up (the count alone; not for the clocked waits,
// whose count is no floor), and a sleep of the nominal length, as serial
// terminals pace uploads. Each sample is measured / nominal time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_port.h"
#include "bench/stats.h"

enum Pacer { PACER_FLOOR, PACER_COUNT_ONLY, PACER_SLEEP, PACER_COUNT };

const char* pacer_name(int pacer);

struct WaitResult {
    std::string name;
    double nominal_ms = 0;
    std::int64_t count = 0;  // accesses at the least: a hold's data writes at dly, a clocked wait's few
    bool clocked = false;    // the receiver's: the count is no floor, the clock ends it
    int runs = 0;
    bool measured[PACER_COUNT] = {};
    Summary ratio[PACER_COUNT];
};

enum WaitSet {
    WAITS_ALL,
    WAITS_SHORT,   // strobe and the receiver's settle, acknowledge and time-out
    WAITS_STROBE,  // strobe and 17 ms hold
};

struct WaitPlan {
    WaitSet set = WAITS_ALL;
    int runs_divisor = 1;  // fewer runs for a quick look
    bool pacers[PACER_COUNT] = {true, true, true};
};

// Measures the waits with port's dly. Runs go in blocks, each pacer's block
// after the other's, so that a drift of the machine touches all pacers alike;
// each block starts with an unmeasured millisecond of port accesses, so that
// no busy wait is timed straight after a sleep.
//
// The receiver's waits are its own functions: the settle is get_nibble with
// the far side holding phase 01 on the lines from the start (one poll, then
// the settle), the time-out is get_nibble with the lines left alone (they
// never show the phase). hold_lines(v) makes the far side hold the lines
// at v; hold_lines(-1) lets them go.
using HoldLines = std::function<void(int)>;
std::vector<WaitResult> measure_waits(BenchPort& port, const WaitPlan& plan, const HoldLines& hold_lines);

// SPDX-License-Identifier: GPL-2.0-or-later
// Every calibrated wait on the real monotonic clock, three ways side by side:
// the program's own wait (full count, then the clock floor), the same code
// with a clock on which time is always up (the count alone), and a sleep of
// the nominal length, as serial terminals pace uploads. Each sample is
// measured / nominal time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "link/port.h"

enum Pacer { PACER_FLOOR, PACER_COUNT_ONLY, PACER_SLEEP, PACER_COUNT };

const char* pacer_name(int pacer);

struct WaitResult {
    std::string name;
    double nominal_ms = 0;
    std::int64_t count = 0;  // accesses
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
std::vector<WaitResult> measure_waits(Port& port, const WaitPlan& plan, const HoldLines& hold_lines);

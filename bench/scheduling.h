// SPDX-License-Identifier: GPL-2.0-or-later
// What the scheduler does to the waits while every core is busy, and what the
// usual remedies buy: pinning the waiting thread to one CPU, raising its
// priority or making it real-time (where permitted), and a load that runs
// niced. Each variant
// calibrates its own dly under its own conditions, as lpterm started there
// would, then times the program's 1 ms strobe and 17 ms hold.
#pragma once
#include <string>
#include <vector>

#include "bench/real_waits.h"

struct SchedVariant {
    std::string label;
    bool ran = false;
    std::string note;  // why it did not run
    std::int32_t dly = 0;
    std::vector<WaitResult> waits;
};

std::vector<SchedVariant> measure_scheduling(int cpus, int runs_divisor);

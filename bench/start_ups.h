// SPDX-License-Identifier: GPL-2.0-or-later
// Repeated start-ups on the real clock with the simulated port: the dly each
// calibration measures and how long the whole start-up takes (port search,
// calibration, the two pulses).
#pragma once
#include <cstdint>
#include <vector>

#include "bench/stats.h"

struct StartUps {
    std::vector<std::int32_t> dly;
    Summary dly_summary;
    Summary seconds;
};

StartUps measure_start_ups(int count);

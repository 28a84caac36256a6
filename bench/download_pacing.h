// SPDX-License-Identifier: GPL-2.0-or-later
// A download at its pace, three or four ways: every wait a busy loop of port
// accesses (--busy-wait), a plain nanosleep for each strobe and hold (as
// serial terminals pace their uploads), and lpterm's holds (a sleep to the
// measured margin, then the clock), outside the real-time class
// (--no-realtime) and, where it is allowed, under it. The same text each time, through the
// simulated port on the real clock; the device takes each strobe and hold
// in time, and each is set against its nominal length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bench/stats.h"
#include "platform/realtime_class.h"

enum DownloadPacer { DL_BUSY, DL_NANOSLEEP, DL_HOLDS, DL_HOLDS_REALTIME, DL_PACERS };

const char* download_pacer_name(int pacer);

struct DownloadRun {
    int pacer = DL_BUSY;
    int characters = 0;
    double nominal_s = 0;
    double wall_s = 0;
    double cpu_s = 0;
    std::int64_t margin_ns = 0;      // lpterm's holds: the margin at the end
    std::vector<double> ratios;      // measured / nominal of every strobe and hold
    Summary ratio;                   // of all of them
    double strobe_overshoot_us = 0;  // median, of the 1 ms strobes
    double hold_overshoot_us = 0;    // median, of the 17 ms holds
};

// dly as start-up calibrates it on the port these downloads use (the device
// taking the time at every access makes each access slower than in
// lpterm-sim, and the busy loop is only at its pace with its own dly).
std::int32_t download_pacing_dly();

// One download of `lines` lines of text at dly for each pacer; the
// real-time class's run only with `realtime` (one that is allowed).
std::vector<DownloadRun> measure_download_pacing(std::int32_t dly, int lines, RealtimeClass* realtime);

// An SVG of the distribution of measured / nominal, one panel per load.
std::string download_pacing_svg(const std::vector<std::string>& loads,
                                const std::vector<std::vector<DownloadRun>>& runs);

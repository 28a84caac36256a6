// SPDX-License-Identifier: GPL-2.0-or-later
// Everything one benchmark run measures, gathered for the report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bench/access_cost.h"
#include "bench/cpu_cost.h"
#include "bench/download_pacing.h"
#include "bench/protocol_cost.h"
#include "bench/real_waits.h"
#include "bench/scheduling.h"
#include "bench/start_ups.h"

struct Results {
    std::string machine;
    std::string load_average_before;
    std::string load_average_after;
    int cpus = 0;
    StartUps start_ups[2];  // idle, loaded
    std::int32_t sim_dly[2] = {};
    std::vector<WaitResult> sim_waits[2];   // each with the dly calibrated under the same load
    std::vector<WaitResult> mismatched[2];  // idle with the loaded dly, loaded with the idle dly
    std::int32_t stand_in_dly = 0;
    std::vector<WaitResult> stand_in_waits[2];
    std::vector<WaitResult> stand_in_floor;  // idle, dly halved: the floor always decides
    std::vector<SchedVariant> scheduling;
    // CPUs kept busy by other programs during the idle runs: the simulated
    // port's waits, the stand-in's, and the idle side of the mismatch.
    double others_idle[3] = {-1, -1, -1};
    double others_start_ups = -1;  // during the idle start-ups
    std::vector<AccessCost> access;
    ProtocolCost protocol;
    KeyWaitCost key_wait[2];  // pty, pipe
    DownloadCost download[2];
    // A download three or four ways, quiet, with half the CPUs busy and with all.
    static constexpr int kPacingLoads = 3;
    std::vector<DownloadRun> pacing[kPacingLoads];
    std::int32_t pacing_dly = 0;  // calibrated quiet on the port the downloads use
    int pacing_load_processes[kPacingLoads] = {};
    double others_pacing_quiet = -1;  // CPUs other programs kept busy during the quiet run
};

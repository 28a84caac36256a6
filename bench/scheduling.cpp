// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/scheduling.h"

#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/bench_port.h"
#include "bench/cpu_load.h"
#include "link/calibration.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"

namespace {

struct Variant {
    const char* label;
    int load_nice;
    int own_nice;  // 0: unchanged
    bool pinned;
    bool real_time;  // SCHED_FIFO, priority 1
};

constexpr Variant kVariants[] = {
    {"load at nice 0 (as above)", 0, 0, false, false},
    {"load at nice 0, lpterm pinned to its first CPU", 0, 0, true, false},
    {"load at nice 0, lpterm at nice -10", 0, -10, false, false},
    {"load at nice 0, lpterm at SCHED_FIFO 1", 0, 0, false, true},
    {"load at nice 19", 19, 0, false, false},
};

// The first CPU of a set (0 when it is empty).
std::size_t first_cpu(const cpu_set_t& set)
{
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return 0;
}

bool set_real_time(bool on)
{
    sched_param param{};
    param.sched_priority = on ? 1 : 0;
    return sched_setscheduler(0, on ? SCHED_FIFO : SCHED_OTHER, &param) == 0;
}

SchedVariant run_variant(const Variant& v, int cpus, int runs_divisor)
{
    SchedVariant r{v.label, false, "", 0, {}};
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    CpuLoad load(cpus, v.load_nice);
    if (v.own_nice != 0 && setpriority(PRIO_PROCESS, 0, v.own_nice) != 0) {
        r.note = std::string("not permitted here: ") + std::strerror(errno);
        return r;
    }
    if (v.real_time && !set_real_time(true)) {
        r.note = std::string("not permitted here: ") + std::strerror(errno);
        return r;
    }
    if (v.pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first_cpu(all), &one);
        sched_setaffinity(0, sizeof one, &one);
    }

    SimPort io;
    io.device().recording = false;
    MonotonicClock clock;
    BenchPort port(io, clock);
    std::FILE* sink = std::fopen("/dev/null", "w");
    calibrate_dly(port.port, sink);
    std::fclose(sink);
    r.dly = port.port.dly;
    WaitPlan plan;
    plan.set = WAITS_STROBE;
    plan.runs_divisor = runs_divisor;
    plan.pacers[PACER_COUNT_ONLY] = false;
    plan.pacers[PACER_SLEEP] = false;
    r.waits = measure_waits(port, plan, [&](int hold) { io.device().faults.hold_lines = hold; });
    r.ran = true;

    if (v.real_time)
        set_real_time(false);
    sched_setaffinity(0, sizeof all, &all);
    setpriority(PRIO_PROCESS, 0, 0);
    return r;
}

}  // namespace

std::vector<SchedVariant> measure_scheduling(int cpus, int runs_divisor)
{
    std::vector<SchedVariant> variants;
    for (const Variant& v : kVariants)
        variants.push_back(run_variant(v, cpus, runs_divisor));
    return variants;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/start_ups.h"

#include <time.h>

#include <cstdio>
#include <memory>

#include "platform/monotonic_clock.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_port.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

namespace {

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct RealSession {
    SimPort port;
    MonotonicClock clock;
    ScriptedConsole keys;
    std::FILE* sink = std::fopen("/dev/null", "w");
    SimPortTable ports{port, clock, sink};
    Session s{
        .port = {nullptr, clock},
        .con = {sink, sink, keys, keys},
    };
    RealSession() { port.device().recording = false; }
    ~RealSession() { std::fclose(sink); }
};

}  // namespace

StartUps measure_start_ups(int count)
{
    StartUps r;
    std::vector<double> dly;
    std::vector<double> seconds;
    const char* const argv[] = {"lpterm-sim", nullptr};
    for (int i = 0; i < count; ++i) {
        auto session = std::make_unique<RealSession>();
        const double t0 = now_s();
        (void)start_up(session->s, session->ports.table(), 1, argv);
        seconds.push_back(now_s() - t0);
        r.dly.push_back(session->s.port.dly);
        dly.push_back(session->s.port.dly);
    }
    r.dly_summary = summarize(dly);
    r.seconds = summarize(seconds);
    return r;
}

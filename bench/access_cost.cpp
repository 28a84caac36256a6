// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/access_cost.h"

#include <time.h>

#include "bench/ioctl_stand_in.h"
#include "bench/ppdev_on_dev_null.h"
#include "bench/stats.h"
#include "platform/sim/sim_port.h"

namespace {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The program reaches the port through PortIo without knowing the backend;
// hide the type here too, so the call stays virtual.
PortIo& opaque(PortIo& io)
{
    PortIo* p = &io;
    asm volatile("" : "+r"(p));
    return *p;
}

double write_cost(PortIo& backend, long accesses, std::uint16_t address)
{
    PortIo& io = opaque(backend);
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        const std::int64_t t0 = now_ns();
        for (long i = 0; i < accesses; ++i)
            io.out(address, 0x0D);
        batches.push_back(static_cast<double>(now_ns() - t0) / static_cast<double>(accesses));
    }
    return summarize(batches).median;
}

double read_cost(PortIo& backend, long accesses)
{
    PortIo& io = opaque(backend);
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        const std::int64_t t0 = now_ns();
        for (long i = 0; i < accesses; ++i)
            (void)io.in(SimPort::kBase);
        batches.push_back(static_cast<double>(now_ns() - t0) / static_cast<double>(accesses));
    }
    return summarize(batches).median;
}

double clock_read_cost(long reads)
{
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        const std::int64_t t0 = now_ns();
        for (long i = 0; i < reads; ++i)
            (void)now_ns();
        batches.push_back(static_cast<double>(now_ns() - t0) / static_cast<double>(reads));
    }
    return summarize(batches).median;
}

}  // namespace

std::vector<AccessCost> measure_access_costs()
{
    std::vector<AccessCost> rows;
    SimPort sim;
    sim.device().recording = false;
    constexpr long kSim = 20'000'000;
    rows.push_back({"simulated port, data write", write_cost(sim, kSim, SimPort::kBase), kSim});
    rows.push_back({"simulated port, control write", write_cost(sim, kSim, SimPort::kBase + 2), kSim});
    rows.push_back({"simulated port, data read", read_cost(sim, kSim), kSim});

    IoctlStandInPort stand_in;
    if (stand_in.ok()) {
        constexpr long kSys = 500'000;
        rows.push_back(
            {"ppdev stand-in: ioctl(PPWDATA) on /dev/null", write_cost(stand_in, kSys, SimPort::kBase), kSys});
        rows.push_back({"ppdev stand-in: ioctl(PPRDATA) on /dev/null", read_cost(stand_in, kSys), kSys});
    }
    PpdevOnDevNull ppdev;
    if (ppdev.ok()) {
        constexpr long kSys = 500'000;
        rows.push_back(
            {"lpterm's ppdev backend on /dev/null, data write", write_cost(ppdev, kSys, SimPort::kBase), kSys});
        rows.push_back({"lpterm's ppdev backend on /dev/null, data read", read_cost(ppdev, kSys), kSys});
    }
    constexpr long kClock = 5'000'000;
    rows.push_back({"clock check: clock_gettime(CLOCK_MONOTONIC)", clock_read_cost(kClock), kClock});
    return rows;
}

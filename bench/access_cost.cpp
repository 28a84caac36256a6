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

// The lines reach the registers without knowing the backend; hide the type
// here too, so the call stays virtual.
PortRegisters& opaque(PortRegisters& regs)
{
    PortRegisters* p = &regs;
    asm volatile("" : "+r"(p));
    return *p;
}

double write_cost(PortRegisters& backend, long accesses, Reg reg)
{
    PortRegisters& regs = opaque(backend);
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        const std::int64_t t0 = now_ns();
        for (long i = 0; i < accesses; ++i)
            regs.out(reg, 0x0D);
        batches.push_back(static_cast<double>(now_ns() - t0) / static_cast<double>(accesses));
    }
    return summarize(batches).median;
}

double read_cost(PortRegisters& backend, long accesses)
{
    PortRegisters& regs = opaque(backend);
    std::vector<double> batches;
    for (int b = 0; b < 7; ++b) {
        const std::int64_t t0 = now_ns();
        for (long i = 0; i < accesses; ++i)
            (void)regs.in(Reg::Data);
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
    rows.push_back({"simulated port, data write", write_cost(sim, kSim, Reg::Data), kSim});
    rows.push_back({"simulated port, control write", write_cost(sim, kSim, Reg::Control), kSim});
    rows.push_back({"simulated port, data read", read_cost(sim, kSim), kSim});

    IoctlStandInPort stand_in;
    if (stand_in.ok()) {
        constexpr long kSys = 500'000;
        rows.push_back({"ppdev stand-in: ioctl(PPWDATA) on /dev/null", write_cost(stand_in, kSys, Reg::Data), kSys});
        rows.push_back({"ppdev stand-in: ioctl(PPRDATA) on /dev/null", read_cost(stand_in, kSys), kSys});
    }
    PpdevOnDevNull ppdev;
    if (ppdev.ok()) {
        constexpr long kSys = 500'000;
        rows.push_back(
            {"lpterm's ppdev backend on /dev/null, data write", write_cost(ppdev.registers(), kSys, Reg::Data), kSys});
        rows.push_back({"lpterm's ppdev backend on /dev/null, data read", read_cost(ppdev.registers(), kSys), kSys});
    }
    constexpr long kClock = 5'000'000;
    rows.push_back({"clock check: clock_gettime(CLOCK_MONOTONIC)", clock_read_cost(kClock), kClock});
    return rows;
}

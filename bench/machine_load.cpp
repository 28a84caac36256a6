// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/machine_load.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Reads three running totals in seconds: the busy time of all CPUs, this process's own CPU time
// and the monotonic clock. The constructor keeps one reading of each; cpus() takes new ones and
// divides the growth in busy time, less our own growth, by the wall time passed.
double busy_seconds()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu")
        return -1;
    // The fields are clock ticks: at 100 a second, 250 busy ticks make 2.5 s.
    return static_cast<double>(user + nice + system + irq + softirq + steal) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

double own_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

double wall_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

OtherLoad::OtherLoad() : busy_s_(busy_seconds()), own_s_(own_seconds()), wall_s_(wall_seconds()) {}

double OtherLoad::cpus() const
{
    const double busy = busy_seconds();
    if (busy < 0 || busy_s_ < 0)
        return -1;
    const double wall = wall_seconds() - wall_s_;
    // Tick rounding can push this below 0, hence the clamp.
    const double others = (busy - busy_s_) - (own_seconds() - own_s_);
    return wall > 0 ? (others > 0 ? others : 0) / wall : 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/cpu_load.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {
[[noreturn]] void spin(int niceness)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
    // Never real-time, whatever the benchmark runs under: with RT throttling
    // off a real-time spinner would keep its CPU for good.
    const sched_param ordinary{.sched_priority = 0};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    if (niceness != 0)
        setpriority(PRIO_PROCESS, 0, niceness);
    volatile unsigned long counter = 0;
    for (;;)
        counter = counter + 1;
}
}  // namespace

int usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return online_cpus();
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

int online_cpus()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

CpuLoad::CpuLoad(int processes, int niceness)
{
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            spin(niceness);
        if (pid > 0)
            children_.push_back(pid);
    }
    const timespec settle{0, 200'000'000};  // let the scheduler spread them out
    nanosleep(&settle, nullptr);
}

CpuLoad::~CpuLoad()
{
    for (pid_t pid : children_)
        kill(pid, SIGKILL);
    for (pid_t pid : children_)
        waitpid(pid, nullptr, 0);
}

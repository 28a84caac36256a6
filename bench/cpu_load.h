// SPDX-License-Identifier: GPL-2.0-or-later
// Every CPU busy: one spinning child process per CPU the benchmark may use,
// started by the constructor and killed (by pid) by the destructor. The
// children run at the niceness given, in the benchmark's own session and on
// its CPUs (they inherit its affinity), so they compete with it on equal
// terms when that niceness is 0.
#pragma once
#include <sys/types.h>

#include <vector>

class CpuLoad {
public:
    CpuLoad(int processes, int niceness);
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

    int processes() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

// The CPUs this process may run on (its affinity: `taskset -c 2,3` gives
// 2), and the CPUs online.
int usable_cpus();
int online_cpus();

// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of one port access per backend, on the real clock: the simulated port
// and the ppdev path's system call on a stand-in descriptor.
#pragma once
#include <string>
#include <vector>

struct AccessCost {
    std::string backend;
    double ns_per_access = 0;  // median of several batches
    long accesses = 0;         // per batch
};

std::vector<AccessCost> measure_access_costs();

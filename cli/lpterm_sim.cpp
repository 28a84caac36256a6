// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim: lpterm with the simulated device on its port.
#include <cstdio>

#include "cli/run_program.h"
#include "platform/child_run.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_backend.h"

int main(int argc, char** argv)
{
    SimPort port;
    port.device().recording = false;
    // Where --memory's run keeps the device's memory, for its parent to save.
    SharedBytes memory(SimDevice::kMemorySize);
    if (memory.bytes().size() != SimDevice::kMemorySize) {
        std::fprintf(stderr, "*** No memory for the simulated device: %s.\nProgram terminated.\n",
                     memory.error().text().c_str());
        return 1;
    }
    port.device().keep_memory_in(memory.bytes().first<SimDevice::kMemorySize>());
    MonotonicClock real_clock;
    ProgressClock clock(real_clock);
    SimPortTable ports(port, clock, stderr);
    return run_program(ports.table(), clock, argc, argv, "lpterm-sim", memory.bytes());
}

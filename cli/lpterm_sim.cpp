// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim: lpterm with the simulated device on its port.
#include "cli/run_program.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_backend.h"

int main(int argc, char** argv)
{
    SimPort port;
    port.device().recording = false;
    MonotonicClock real_clock;
    ProgressClock clock(real_clock);
    SimPortTable ports(port, clock, stderr);
    return run_program(ports.table(), clock, argc, argv, "lpterm-sim");
}

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim: lpterm with the simulated device on its port.
#include "cli/run_program.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"

int main(int argc, char** argv)
{
    SimPort port;
    port.device().recording = false;
    MonotonicClock clock;
    return run_program(port, port, clock, argc, argv, "lpterm-sim");
}

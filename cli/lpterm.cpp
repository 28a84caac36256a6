// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm: the program on the PC's real parallel ports, reached through the
// Linux ppdev driver or else direct port I/O.
#include <cstdio>

#include "cli/run_program.h"
#include "platform/error.h"
#include "platform/linux/linux_port_io.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/linux/standard_fds.h"
#include "platform/monotonic_clock.h"

int main(int argc, char** argv)
{
    RealSysCalls sys;
    if (const Error e = open_standard_fds(sys, sys); e.failed()) {
        std::fprintf(stderr, "*** %s\nProgram terminated.\n", e.text().c_str());
        return 1;
    }
    LinuxPortIo port(sys, stderr);
    MonotonicClock clock;
    return run_program(port, port, clock, argc, argv, "lpterm");
}

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm: the program on the PC's real parallel ports and USB bridges,
// reached through the backends of platform/linux/linux_port_table.h.
#include <cstdio>
#include <memory>

#include "cli/run_program.h"
#include "platform/error.h"
#include "platform/linux/linux_port_table.h"
#include "platform/linux/real_ftdi_calls.h"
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
    MonotonicClock real_clock;
    ProgressClock clock(real_clock);
    const std::unique_ptr<FtdiCalls> ftdi = make_ftdi_calls();
    LinuxPortTable ports(sys, clock, stderr, kLockDir, ftdi.get());
    return run_program(ports.table(), clock, argc, argv, "lpterm");
}

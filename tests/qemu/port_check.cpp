// SPDX-License-Identifier: GPL-2.0-or-later
// Runs inside the QEMU guest against the kernel's real parport drivers:
// reaches the port at 0x378 (or the hex base given) as lpterm does and checks the register
// translation through data reads (the control register reads back only its
// low four bits): the data latch reads back in output direction, released
// lines read 0xFF with nothing attached, and a control write without the
// direction bit really returns the lines to output. Exit status 0 when all
// holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/port.h"
#include "platform/linux/linux_port_io.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/monotonic_clock.h"

namespace {
int failures = 0;

void expect(const char* what, unsigned got, unsigned want)
{
    std::printf("port check: %-36s 0x%02X %s\n", what, got, got == want ? "ok" : "WRONG");
    if (got != want)
        ++failures;
}
}  // namespace

int main(int argc, char** argv)
{
    RealSysCalls sys;
    LinuxPortIo io(sys, stdout);
    MonotonicClock clock;
    const auto base = static_cast<std::uint16_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 16) : 0x378);
    Port port{io, clock, base, 0};
    if (const Error e = io.use_port(port.port_base); e.failed()) {
        std::printf("port check: cannot reach 0x%.4X: %s\n", static_cast<unsigned>(base), e.text().c_str());
        return 1;
    }
    out_ecr(port, ECR_BYTE_MODE);
    out_ctrl(port, CTRL_IDLE);
    out_data(port, 0x5A);
    expect("data reads back (output)", in_data(port), 0x5A);
    for (int round = 0; round < 2; ++round) {
        out_ctrl(port, CTRL_INPUT);
        expect("released lines (input)", in_data(port), 0xFF);
        out_ctrl(port, CTRL_INPUT);
        expect("still released", in_data(port), 0xFF);
        out_ctrl(port, CTRL_IDLE);
        expect("data driven again (output)", in_data(port), 0x5A);
    }
    out_ctrl(port, CTRL_F1);
    expect("pulse level keeps output", in_data(port), 0x5A);
    if (const char* why = io.failure()) {
        std::printf("port check: access failed: %s\n", why);
        ++failures;
    }
    std::printf("port check: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}

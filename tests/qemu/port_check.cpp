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

#include "platform/linux/linux_port_table.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/monotonic_clock.h"
#include "platform/pc_port.h"
#include "platform/register_lines.h"

namespace {
int failures = 0;

void expect(const char* what, unsigned got, unsigned want)
{
    std::printf("port check: %-36s 0x%02X %s\n", what, got, got == want ? "ok" : "WRONG");
    if (got != want)
        ++failures;
}

constexpr std::uint8_t kDrive = 0x0D;    // control: the PC drives the data lines
constexpr std::uint8_t kRelease = 0x2D;  // control: the data lines released
constexpr std::uint8_t kF1 = 0x0B;       // control: F1's active level
}  // namespace

int main(int argc, char** argv)
{
    RealSysCalls sys;
    MonotonicClock clock;
    LinuxPortTable ports(sys, clock, stdout);
    const auto base = static_cast<std::uint16_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 16) : 0x378);
    Result<ChosenPort> chosen = ports.table().reach(pc_place(base));
    Error e = chosen.ok() ? ports.table().use(*chosen.value.lines, chosen.value.notes) : chosen.error;
    if (e.failed()) {
        std::printf("port check: cannot reach 0x%.4X: %s\n", static_cast<unsigned>(base), e.text().c_str());
        return 1;
    }
    PortLines& lines = *chosen.value.lines;
    PortRegisters& regs = dynamic_cast<RegisterLines&>(lines).registers();
    if (const Error begun = lines.begin(); begun.failed())
        std::printf("port check: byte mode failed: %s\n", begun.text().c_str());
    regs.out(Reg::Control, kDrive);
    regs.out(Reg::Data, 0x5A);
    expect("data reads back (output)", regs.in(Reg::Data), 0x5A);
    for (int round = 0; round < 2; ++round) {
        regs.out(Reg::Control, kRelease);
        expect("released lines (input)", regs.in(Reg::Data), 0xFF);
        regs.out(Reg::Control, kRelease);
        expect("still released", regs.in(Reg::Data), 0xFF);
        regs.out(Reg::Control, kDrive);
        expect("data driven again (output)", regs.in(Reg::Data), 0x5A);
    }
    regs.out(Reg::Control, kF1);
    expect("pulse level keeps output", regs.in(Reg::Data), 0x5A);
    if (const Error lost = lines.failure(); lost.failed()) {
        std::printf("port check: access failed: %s\n", lost.text().c_str());
        ++failures;
    }
    std::printf("port check: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}

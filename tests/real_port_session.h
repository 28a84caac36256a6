// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm's real-port backend over a fake kernel, with a whole session
// around it, for the tests of the Linux port.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "link/port_choice.h"
#include "platform/linux/linux_port_table.h"
#include "platform/pc_port.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/virtual_clock.h"
#include "sim_session.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

// lpterm's port over a fake kernel, with a whole session around it.
struct RealPortSession {
    VirtualClock clock;
    FakeKernel kernel{&clock};
    CapturedStream out;
    CapturedStream err;
    CapturedStream notes;
    LinuxPortTable ports{kernel, clock, notes.file()};
    ScriptedConsole keys;
    Session s{
        .port = {nullptr, clock},
        .con = {out.file(), err.file(), keys, keys},
    };

    PortTable& table() { return ports.table(); }
    bool start(std::vector<const char*> args = {})
    {
        args.insert(args.begin(), "lpterm");
        return start_reported(s, table(), static_cast<int>(args.size()), args.data());
    }
    bool start_device(const std::string& device)
    {
        const char* argv[] = {"lpterm"};
        return start_reported(s, table(), 1, argv, device);
    }
    bool logged(const std::string& entry) const
    {
        return std::find(kernel.log.begin(), kernel.log.end(), entry) != kernel.log.end();
    }
    // The port at `base`, reached as for a port argument (null when it
    // cannot be), and the registers behind its lines.
    std::unique_ptr<PortLines> reach(std::uint16_t base)
    {
        Result<ChosenPort> chosen = table().reach(pc_place(base));
        return chosen.ok() ? std::move(chosen.value.lines) : nullptr;
    }
    static PortRegisters& registers_of(PortLines& lines) { return dynamic_cast<RegisterLines&>(lines).registers(); }
    // The log from the first entry equal to `from` on.
    std::vector<std::string> log_from(const std::string& from) const
    {
        auto it = std::find(kernel.log.begin(), kernel.log.end(), from);
        return {it, kernel.log.end()};
    }
};

inline std::unique_ptr<RealPortSession> make_real() { return std::make_unique<RealPortSession>(); }

inline FakeParport lpt(std::uint16_t base, int number)
{
    FakeParport p;
    p.base = base;
    p.base_hi = static_cast<std::uint16_t>(base + 0x400);
    p.number = number;
    return p;
}

// A PCI card's port: its registers and upper range wherever its I/O
// window lies.
inline FakeParport card(std::uint16_t base, std::uint16_t base_hi, int number)
{
    FakeParport p = lpt(base, number);
    p.base_hi = base_hi;
    p.modes = "PCSPP,TRISTATE,COMPAT,EPP,ECP";
    return p;
}

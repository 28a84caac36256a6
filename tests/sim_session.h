// SPDX-License-Identifier: GPL-2.0-or-later
// A Session wired to the simulated device, the virtual clock, a scripted
// console and captured output: the fixture most tests start from.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/batch_input.h"
#include "cli/options.h"
#include "platform/linux_dir_search.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "terminal/session.h"

struct SimSession {
    VirtualClock clock;
    SimPort port{&clock};
    ScriptedConsole keys;
    CapturedStream out;
    CapturedStream err;
    LinuxDirSearch dir;
    Session s{
        .port = {port, clock},
        .con = {out.file(), err.file(), keys, keys},
        .dir = dir,
    };

    SimDevice& device() { return port.device(); }

    // The state start-up leaves, without running it: the device's port and
    // the dly that calibration measures on the virtual clock.
    void ready(std::int32_t dly = 1001)
    {
        s.port.port_base = SimPort::kBase;
        s.port.dly = dly;
        port.out(SimPort::kBase + 2, 0x0D);
    }

    // Runs the actions of a command line (the program's name left out), as
    // lpterm-sim does after start-up; with `announce` standard error "is a
    // terminal".
    int run_actions_of(const std::vector<std::string>& args, bool announce = false)
    {
        std::vector<const char*> argv{"lpterm-sim"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        Options opt;
        std::string error;
        EXPECT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error)) << error;
        BatchInput batch;
        ActionRun actions{s, batch, announce};
        return run_actions(actions, opt.actions);
    }
};

// Sessions are large (the receive buffer); keep them off the stack.
inline std::unique_ptr<SimSession> make_sim() { return std::make_unique<SimSession>(); }

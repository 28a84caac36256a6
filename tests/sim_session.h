// SPDX-License-Identifier: GPL-2.0-or-later
// A Session wired to the simulated device, the virtual clock, a scripted
// console and captured output: the fixture most tests start from.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/batch_input.h"
#include "cli/options.h"
#include "link/port_choice.h"
#include "link/wire.h"
#include "platform/linux_dir_search.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

// The control register's values as the simulated device sees them: written
// out here, apart from the lines' own translation, so that a fault there
// shows against them.
constexpr std::uint8_t kCtrlIdle = 0x0D;   // the PC drives the data lines
constexpr std::uint8_t kCtrlInput = 0x2D;  // the data lines released to the device
constexpr std::uint8_t kCtrlF1 = 0x0B;     // F1's active level: INIT low
constexpr std::uint8_t kCtrlF2 = 0x05;

// The state start-up leaves on the simulated device's port, without
// running it: its name, dly as calibration gives it to the lines, and the
// lines idle.
inline void ready_port(Port& port, std::int32_t dly)
{
    port.name = "0x0378";
    port.dly = dly;
    port.lines->set_pace(dly);
    port.lines->set_control(CTRL_IDLE);
}

struct SimSession {
    VirtualClock clock;
    SimPort port{&clock};
    RegisterLines lines{port, clock};
    ScriptedConsole keys;
    CapturedStream out;
    CapturedStream err;
    SimPortTable ports{port, clock, err.file()};
    LinuxDirSearch dir;
    Session s{
        .port = {&lines, clock},
        .con = {out.file(), err.file(), keys, keys},
        .dir = dir,
    };

    SimDevice& device() { return port.device(); }

    // select_port as start-up calls it: the name of the port chosen, or
    // empty after the fatal message on out.
    std::string selected(const std::vector<const char*>& argv)
    {
        const Result<ChosenPort> chosen =
            select_port(ports.table(), static_cast<int>(argv.size()), argv.data(), out.file());
        if (!chosen.ok()) {
            report_fatal(out.file(), chosen.error);
            return {};
        }
        return chosen.value.name;
    }

    // The state start-up leaves, without running it: the device's port and
    // the dly that calibration measures on the virtual clock.
    void ready(std::int32_t dly = 1001) { ready_port(s.port, dly); }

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

// How the session's holds wait, on the PC's port.
inline HostWaits& waits_of(Session& s) { return dynamic_cast<RegisterLines&>(*s.port.lines).waits(); }

// Start-up as the program runs it: the fatal message on out when it fails.
inline bool start_reported(Session& s, PortTable& table, int argc, const char* const* argv,
                           const std::optional<std::string>& device = std::nullopt)
{
    const Error e = start_up(s, table, argc, argv, device);
    if (e.failed())
        report_fatal(s.con.out, e);
    return e.ok();
}

// Sessions are large (the receive buffer); keep them off the stack.
inline std::unique_ptr<SimSession> make_sim() { return std::make_unique<SimSession>(); }

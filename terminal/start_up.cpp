// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/start_up.h"

#include "link/calibration.h"
#include "link/control_lines.h"
#include "link/port_choice.h"

Error open_port(Session& s, PortTable& table, int argc, const char* const* argv,
                const std::optional<std::string>& device)
{
    Result<ChosenPort> chosen = device ? select_device(table, *device, s.con.out)
                                       : select_port(table, argc, argv, s.con.out, s.con.err);
    if (!chosen.ok())
        return chosen.error;
    if (Error e = use_port(s.port, table, std::move(chosen.value), s.con.out); e.failed())
        return e;
    // At once, before the terminal and the locale: the probe leaves 0xAA on
    // the lines, and a device that takes every rising D7 for a strobe sees
    // a key for as long as it stays.
    if (Error e = s.port.lines->begin(); e.failed())
        return port_lost(s.port, s.con.out);
    set_output_mode(s.port);
    return {};
}

Error start_port(Session& s)
{
    if (Error lost = port_lost(s.port, s.con.out); lost.failed())
        return lost;  // nothing to measure
    if (s.given_dly > 0)
        use_dly(s.port, s.given_dly, s.con.out);
    else
        calibrate_dly(s.port, s.con.out);
    if (!s.busy_wait)
        s.port.lines->allow_sleep(s.realtime);
    f2_pulse(s.port);
    f1_pulse(s.port);
    if (Error lost = port_lost(s.port, s.con.out); lost.failed())
        return lost;
    s.loop = LoopState{};
    s.tx.fast_countdown = 0;
    return {};
}

Error start_up(Session& s, PortTable& table, int argc, const char* const* argv,
               const std::optional<std::string>& device)
{
    if (Error e = open_port(s, table, argc, argv, device); e.failed())
        return e;
    return start_port(s);
}

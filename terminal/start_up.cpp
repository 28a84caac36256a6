// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/start_up.h"

#include "link/port_setup.h"

bool open_port(Session& s, PortFinder& finder, int argc, const char* const* argv,
               const std::optional<std::string>& device)
{
    const bool chosen = device ? select_device(s.port, finder, *device, s.con.out)
                               : select_port(s.port, finder, argc, argv, s.con.out, s.con.err);
    if (!chosen || !reach_port(s.port, finder, s.con.out))
        return false;
    // At once, before the terminal and the locale: the probe leaves 0xAA on
    // the lines, and a device that takes every rising D7 for a strobe sees
    // a key for as long as it stays.
    out_ecr(s.port, ECR_BYTE_MODE);
    set_output_mode(s.port);
    return true;
}

bool start_port(Session& s)
{
    if (port_failed(s.port, s.con.out))
        return false;  // nothing to measure
    if (s.given_dly > 0)
        use_dly(s.port, s.given_dly, s.con.out);
    else
        calibrate_dly(s.port, s.con.out);
    s.port.sleep_margin_ns = 0;
    if (!s.busy_wait)
        measure_sleep_margin(s.port);
    ctrl_pulse(s.port, CTRL_IDLE, CTRL_F2);
    ctrl_pulse(s.port, CTRL_IDLE, CTRL_F1);
    if (port_failed(s.port, s.con.out))
        return false;
    s.loop = LoopState{};
    s.tx.fast_countdown = 0;
    return true;
}

bool start_up(Session& s, PortFinder& finder, int argc, const char* const* argv,
              const std::optional<std::string>& device)
{
    return open_port(s, finder, argc, argv, device) && start_port(s);
}

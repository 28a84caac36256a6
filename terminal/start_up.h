// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: choose the port from the table of backends (or take the one
// behind a device node), put its lines in output direction, measure dly (or
// take the one given) and, unless busy_wait, let the long holds sleep, and
// fire the two control pulses.
//
// It comes in two steps, so that whatever runs with privileges is only what
// needs them: open_port chooses and reaches the port (every privilege is
// given back once it is reached) and at once puts it in its mode and in
// output direction, which ends the probe's pattern on the lines; start_port
// does the rest. Each answers the fatal message on failure
// (link/port_choice.h); the program then ends with status 1.
#pragma once
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/port_table.h"
#include "terminal/session.h"

// With `device` the port is the one behind that node, and argv is not read.
Error open_port(Session& s, PortTable& table, int argc, const char* const* argv,
                const std::optional<std::string>& device = std::nullopt);
Error start_port(Session& s);

// Both steps in one.
Error start_up(Session& s, PortTable& table, int argc, const char* const* argv,
               const std::optional<std::string>& device = std::nullopt);

// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: choose the port (or take the one behind a device node), put it in byte mode and output direction,
// measure dly (or take the one given) and, unless busy_wait, the sleep margin, and fire
// the two control pulses.
//
// It comes in two steps, so that whatever runs with privileges is only what
// needs them: open_port chooses and reaches the port (its backend gives
// every privilege back once it is reached) and at once puts it in byte mode
// and output direction, which ends the probe's pattern on the lines;
// start_port does the rest.
#pragma once
#include <optional>
#include <string>

#include "platform/port_finder.h"
#include "terminal/session.h"

// Each returns false after a fatal message; the program then ends with
// status 1. `finder` knows the ports to choose from. With `device` the port
// is the one behind that node, and argv is not read.
bool open_port(Session& s, PortFinder& finder, int argc, const char* const* argv,
               const std::optional<std::string>& device = std::nullopt);
bool start_port(Session& s);

// Both steps in one.
bool start_up(Session& s, PortFinder& finder, int argc, const char* const* argv,
              const std::optional<std::string>& device = std::nullopt);

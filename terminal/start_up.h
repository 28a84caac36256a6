// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: choose the port (or take the one behind a device node), put it in byte mode and output direction,
// measure dly and fire the two control pulses.
#pragma once
#include <optional>
#include <string>

#include "terminal/session.h"

// Returns false after a fatal message; the program then ends with status 1.
// With `device` the port is the one behind that node, and argv is not read.
bool start_up(Session& s, int argc, const char* const* argv, const std::optional<std::string>& device = std::nullopt);

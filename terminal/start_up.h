// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: choose the port, put it in byte mode and output direction,
// measure dly and fire the two control pulses.
//
// It comes in two steps, so that whatever runs with privileges is only what
// needs them: open_port chooses and reaches the port (its backend gives
// every privilege back once it is reached); start_port does the rest.
#pragma once
#include "terminal/session.h"

// Each returns false after a fatal message; the program then ends with
// status 1.
bool open_port(Session& s, int argc, const char* const* argv);
bool start_port(Session& s);

// Both steps in one.
bool start_up(Session& s, int argc, const char* const* argv);

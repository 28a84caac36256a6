// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: choose the port, put it in byte mode and output direction,
// measure dly (and, unless busy_wait, the sleep margin) and fire the two control pulses.
#pragma once
#include "terminal/session.h"

// Returns false after a fatal message; the program then ends with status 1.
bool start_up(Session& s, int argc, const char* const* argv);

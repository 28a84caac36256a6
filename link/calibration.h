// SPDX-License-Identifier: GPL-2.0-or-later
// dly: how many data writes the port makes in a millisecond, counted
// against the millisecond clock, or given on the command line. It is
// printed as "dly = N for 1ms" and given to the lines: on the PC's port
// every hold lasts at least its count of writes at that pace.
#pragma once
#include <cstdint>
#include <cstdio>

#include "link/port.h"

// Counts runs of 100 writes of 0 over at least half a second of the clock,
// doubling the runs until they last that long.
void calibrate_dly(Port& port, std::FILE* out);
// Sets dly as calibrate_dly does, to a value known from an earlier run,
// and prints it the same way.
void use_dly(Port& port, std::int32_t dly, std::FILE* out);

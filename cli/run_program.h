// SPDX-License-Identifier: GPL-2.0-or-later
// What both entry points run: the command line, then with a port the
// console, the session, start-up and the actions or the main loop. Returns
// the exit status. `program` is the name messages, --help and --version
// give (lpterm or lpterm-sim).
#pragma once
#include <cstdint>
#include <span>

#include "cli/progress_line.h"
#include "platform/port_table.h"

// `table` chooses the port; its lines, and the session, keep time by
// `clock`, through which the progress line of a transfer sees time pass.
// `device_memory`, lpterm-sim's alone, is its device's memory, shared with
// a child process, for --memory (cli/kept_memory.h).
int run_program(PortTable& table, ProgressClock& clock, int argc, const char* const* argv, const char* program,
                std::span<std::uint8_t> device_memory = {});

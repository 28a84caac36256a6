// SPDX-License-Identifier: GPL-2.0-or-later
// Typing monitor lines into the simulated device as keys, and starting the
// block it then sends.
#pragma once
#include <string_view>

#include "link/control_lines.h"
#include "link/transmitter.h"
#include "sim_session.h"

// Types text and a carriage return as keys (short hold), echoing nothing.
inline void type_line(SimSession& sim, std::string_view text)
{
    std::FILE* quiet = std::tmpfile();
    for (const char c : text)
        send_char(sim.s.port, sim.s.tx, quiet, false, KIND_NONE, static_cast<unsigned char>(c));
    send_char(sim.s.port, sim.s.tx, quiet, false, KIND_NONE, '\r');
    std::fclose(quiet);
}

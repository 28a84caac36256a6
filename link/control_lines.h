// SPDX-License-Identifier: GPL-2.0-or-later
// The control lines and the direction of the data lines: the two line
// modes, and the pulses of F1 and F2 (each takes the control lines from
// their idle levels to the key's for PULSE, then back).
#pragma once
#include <cstdint>

#include "link/port.h"

// The PC drives the data lines, at 0, the control lines idle.
void set_output_mode(Port& port);
// The data lines released to the device, the control lines idle.
void set_input_mode(Port& port);

// F1 resets the device: every control line low for PULSE.
void f1_pulse(Port& port);
void f2_pulse(Port& port);

// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/control_lines.h"

#include "link/wire.h"

void set_output_mode(Port& port)
{
    port.lines->drive_data(0);
    port.lines->set_control(CTRL_IDLE);
}

void set_input_mode(Port& port)
{
    port.lines->drive_data(0);
    port.lines->release_data();
}

namespace {
void ctrl_pulse(Port& port, std::uint8_t active)
{
    port.lines->set_control(CTRL_IDLE);
    port.lines->set_control(active, Hold{PULSE});
    port.lines->set_control(CTRL_IDLE);
}
}  // namespace

void f1_pulse(Port& port) { ctrl_pulse(port, CTRL_F1); }
void f2_pulse(Port& port) { ctrl_pulse(port, CTRL_F2); }

// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the port at start-up, from the table of backends
// (platform/port_table.h): the one the command line's port argument names,
// used unprobed, or the first that answers the probe; or the one behind
// --device. A failure answers the fatal message as the reason of an Error,
// the names it quotes shown as on `out`, where it goes; report_fatal prints
// it, and the program ends with status 1.
#pragma once
#include <cstdio>
#include <string>

#include "link/port.h"
#include "platform/error.h"
#include "platform/port_table.h"

// The port the argument names when there is exactly one (argc 2), else the
// first that answers the probe. With `err`, a probe that found nothing is
// first explained there.
Result<ChosenPort> select_port(PortTable& table, int argc, const char* const* argv, std::FILE* out,
                               std::FILE* err = nullptr);

// Instead of select_port: the port behind a device node, unprobed.
Result<ChosenPort> select_device(PortTable& table, const std::string& device, std::FILE* out);

// The chosen port becomes the session's: privileges given back, its notes
// told, "Using printer port at ..." on out.
Error use_port(Port& port, PortTable& table, ChosenPort chosen, std::FILE* out);

// Once an access to the port has failed: the message that says so.
Error port_lost(const Port& port, std::FILE* out);

// The message of a fatal error on out, ended by "Program terminated.".
void report_fatal(std::FILE* out, const Error& e);

// What both entry points run once they have a port: the console, the
// session, start-up and the main loop. Returns the exit status.
#pragma once
#include "platform/clock.h"
#include "platform/port_io.h"

int run_program(PortIo& io, Clock& clock, int argc, const char* const* argv);

// lpterm-sim: lpterm with the simulated device on its port.
#include <cstdio>
#include <memory>

#include "platform/linux_console.h"
#include "platform/linux_dir_search.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"
#include "terminal/main_loop.h"
#include "terminal/start_up.h"

// Builds a session from the simulated port, a real clock and the Linux console, then runs the main
// loop for the exit status. The session is declared last, so it is destroyed before the objects it
// was built from.
int main(int argc, char** argv)
{
    SimPort port;
    port.device().recording = false;
    MonotonicClock clock;
    LinuxConsole console;
    LinuxDirSearch dir;
    auto session = std::make_unique<Session>(Session{
        .port = {port, clock},
        .con = {stdout, stderr, console, console, dir},
    });
    if (!start_up(*session, argc, argv))
        return 1;
    return run_main_loop(*session);
}

#include "terminal/run_program.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "platform/linux_console.h"
#include "platform/linux_dir_search.h"
#include "platform/shown_text.h"
#include "platform/terminal_guard.h"
#include "terminal/main_loop.h"
#include "terminal/start_up.h"

int run_program(PortIo& io, Clock& clock, int argc, const char* const* argv)
{
    // Declared first, destroyed last: every return restores the terminal.
    TerminalGuard terminal(STDIN_FILENO);
    LinuxConsole console(terminal, stdout);
    LinuxDirSearch dir;
    const bool utf8 = use_locale_charset();
    auto session = std::make_unique<Session>(Session{
        .port = {io, clock},
        .con = {stdout, stderr, console, console, dir, text_style(isatty(STDOUT_FILENO) == 1, utf8),
                text_style(isatty(STDERR_FILENO) == 1, utf8)},
    });
    if (!start_up(*session, argc, argv))
        return 1;
    return run_main_loop(*session);
}

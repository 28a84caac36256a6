// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/run_program.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/linux_console.h"
#include "platform/linux_dir_search.h"
#include "platform/shown_text.h"
#include "platform/terminal_guard.h"
#include "terminal/actions.h"
#include "terminal/batch_input.h"
#include "terminal/main_loop.h"
#include "terminal/options.h"
#include "terminal/port_list.h"
#include "terminal/start_up.h"

namespace {
int run(PortIo& io, Clock& clock, const std::vector<const char*>& args, const Options& opt)
{
    // Declared first, destroyed last: every return restores the terminal.
    TerminalGuard terminal(STDIN_FILENO);
    // With actions the console is not touched (no key mode, no keys read)
    // until --interactive hands it the session after them.
    const bool batch = !opt.actions.empty();
    std::optional<LinuxConsole> console;
    BatchInput batch_input;
    InputSwitch input(batch_input, batch_input);
    if (!batch) {
        console.emplace(terminal, stdout);
        input.use(*console, *console);
    }
    LinuxDirSearch dir;
    const bool utf8 = use_locale_charset();
    auto session = std::make_unique<Session>(Session{
        .port = {io, clock},
        .con = {stdout, stderr, input, input, dir, text_style(isatty(STDOUT_FILENO) == 1, utf8),
                text_style(isatty(STDERR_FILENO) == 1, utf8)},
    });
    configure_session(*session, opt);
    if (!start_up(*session, static_cast<int>(args.size()), args.data(), opt.device))
        return EXIT_PORT;
    if (batch) {
        ActionRun actions{*session, batch_input, isatty(STDERR_FILENO) == 1};
        const int status = run_actions(actions, opt.actions);
        std::fflush(stdout);
        if (status != EXIT_DONE || !opt.interactive)
            return status;
        console.emplace(terminal, stdout);
        input.use(*console, *console);
    }
    return run_main_loop(*session);
}
}  // namespace

int run_program(PortIo& io, Clock& clock, int argc, const char* const* argv, const char* program)
{
    Options opt;
    std::string error;
    if (!parse_command_line(argc, argv, opt, error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, error.c_str(), program);
        return EXIT_USAGE;
    }
    if (opt.help) {
        print_usage(stdout, program);
        return EXIT_DONE;
    }
    if (opt.version) {
        print_version(stdout, program);
        return EXIT_DONE;
    }
    if (opt.list)
        return list_ports(io, stdout, stderr, program);
    return run(io, clock, port_arguments(argc, argv, opt), opt);
}

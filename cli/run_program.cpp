// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/batch_input.h"
#include "cli/kept_memory.h"
#include "cli/options.h"
#include "cli/port_list.h"
#include "cli/progress_line.h"
#include "cli/usage.h"
#include "platform/fifo_class.h"
#include "platform/linux_console.h"
#include "platform/linux_dir_search.h"
#include "platform/shown_text.h"
#include "platform/terminal_guard.h"
#include "terminal/main_loop.h"
#include "terminal/start_up.h"

namespace {
// Standard output is the terminal standard error is on.
bool output_shares_stderr()
{
    struct stat out {};
    struct stat err {};
    return isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

// The progress of the actions' transfers goes to standard error when it is
// a terminal that the echo of sent characters does not share.
bool show_progress(const Options& opt)
{
    return !opt.actions.empty() && isatty(STDERR_FILENO) == 1 && (opt.quiet || !output_shares_stderr());
}

int run(PortIo& io, PortFinder& finder, Clock& real_clock, const std::vector<const char*>& args, const Options& opt)
{
    // Declared first, destroyed last: every return restores the terminal.
    std::optional<TerminalGuard> terminal;
    std::optional<LinuxConsole> console;
    BatchInput batch_input;
    InputSwitch input(batch_input, batch_input);
    LinuxDirSearch dir;
    FifoClass realtime;
    ProgressClock progress_clock(real_clock);
    std::optional<ProgressLine> progress;
    if (show_progress(opt))
        progress.emplace(stderr, stdout, stderr, progress_clock, output_shares_stderr());
    Clock& clock = progress ? static_cast<Clock&>(progress_clock) : real_clock;
    auto session = std::make_unique<Session>(Session{
        .port = {io, clock},
        .con = {stdout, stderr, input, input},
        .dir = dir,
    });
    configure_session(*session, opt);
    if (opt.realtime)
        session->port.realtime = &realtime;
    // A set-user-ID start gives its privileges back once the port is
    // reached: the terminal, the console and the locale are touched only
    // after that.
    if (!open_port(*session, finder, static_cast<int>(args.size()), args.data(), opt.device))
        return EXIT_PORT;
    terminal.emplace(STDIN_FILENO);
    // With actions the console is not touched (no key mode, no keys read)
    // until --interactive hands it the session after them.
    const bool batch = !opt.actions.empty();
    if (!batch) {
        console.emplace(*terminal, stdout);
        input.use(*console, *console);
    }
    const bool utf8 = use_locale_charset();
    session->con.out_style = text_style(isatty(STDOUT_FILENO) == 1, utf8);
    session->con.err_style = text_style(isatty(STDERR_FILENO) == 1, utf8);
    if (const int status = check_needed_files(*session, opt.actions); status != EXIT_DONE)
        return status;
    if (!start_port(*session))
        return EXIT_PORT;
    if (batch) {
        ActionRun actions{*session, batch_input, isatty(STDERR_FILENO) == 1, progress ? &*progress : nullptr};
        const int status = run_actions(actions, opt.actions);
        std::fflush(stdout);
        if (status != EXIT_DONE || !opt.interactive)
            return status;
        console.emplace(*terminal, stdout);
        input.use(*console, *console);
    }
    return run_main_loop(*session);
}
}  // namespace

int run_program(PortIo& io, PortFinder& finder, Clock& clock, int argc, const char* const* argv, const char* program,
                std::span<std::uint8_t> device_memory)
{
    Options opt;
    std::string error;
    const bool parsed = parse_command_line(argc, argv, opt, error);
    if (parsed && opt.memory && device_memory.empty())
        error = "--memory is lpterm-sim's, for its simulated device: a real device keeps its own memory";
    if (!parsed || !error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, shown_on(stderr, error).c_str(), program);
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
        return list_ports(finder, stdout, stderr, program);
    const std::vector<const char*> args = port_arguments(argc, argv, opt);
    const auto body = [&] { return run(io, finder, clock, args, opt); };
    return opt.memory ? run_keeping_memory(*opt.memory, device_memory, body) : body();
}

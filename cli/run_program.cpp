// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
#include "link/port_choice.h"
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

int run(PortTable& table, ProgressClock& clock, const std::vector<const char*>& args, const Options& opt)
{
    // Declared first, destroyed last: every return restores the terminal.
    std::optional<TerminalGuard> terminal;
    std::optional<LinuxConsole> console;
    BatchInput batch_input;
    InputSwitch input(batch_input, batch_input);
    LinuxDirSearch dir;
    FifoClass realtime;
    std::optional<ProgressLine> progress;
    if (show_progress(opt))
        progress.emplace(stderr, stdout, stderr, clock, output_shares_stderr());
    auto session = std::make_unique<Session>(Session{
        .port = {nullptr, clock},
        .con = {stdout, stderr, input, input},
        .dir = dir,
    });
    configure_session(*session, opt);
    if (opt.realtime)
        session->realtime = &realtime;
    // A set-user-ID start gives its privileges back once the port is
    // reached: the terminal, the console and the locale are touched only
    // after that.
    if (const Error e = open_port(*session, table, static_cast<int>(args.size()), args.data(), opt.device);
        e.failed()) {
        report_fatal(stdout, e);
        return EXIT_PORT;
    }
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
    if (const Error e = start_port(*session); e.failed()) {
        report_fatal(stdout, e);
        return EXIT_PORT;
    }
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

// What was written to standard output reached it: the whole of it flushed
// now, and no write of the run failed (stdio keeps that). Otherwise, as GNU
// programs do, the run fails (status 1, or its own if higher) with a line
// on standard error; what was done stays done, only its text is lost.
int output_checked(int status, const char* program, const char* lost)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::ferror(stdout) == 0)
        return status;
    // An earlier write's reason is gone with the text it dropped.
    const std::string why = flushed || error == 0 ? std::string() : std::string(": ") + std::strerror(error);
    std::fprintf(stderr, "%s: write error on standard output%s; %s\n", program, why.c_str(), lost);
    return std::max(status, EXIT_PORT);
}
}  // namespace

int run_program(PortTable& table, ProgressClock& clock, int argc, const char* const* argv, const char* program,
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
        return output_checked(EXIT_DONE, program, "the help text is lost");
    }
    if (opt.version) {
        print_version(stdout, program);
        return output_checked(EXIT_DONE, program, "the version text is lost");
    }
    if (opt.list)
        return output_checked(list_ports(table, stdout, stderr, program), program, "the list of ports is lost");
    const std::vector<const char*> args = port_arguments(argc, argv, opt);
    const auto body = [&] { return run(table, clock, args, opt); };
    return output_checked(opt.memory ? run_keeping_memory(*opt.memory, device_memory, body) : body(), program,
                          "the run's report is lost (what it did on the device and on disk stays done)");
}

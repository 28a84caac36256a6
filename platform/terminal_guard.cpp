#include "platform/terminal_guard.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "platform/pending_removal.h"

namespace {

// Every signal whose default action would end the program with the terminal
// still in key mode, then the two of job control. SIGXFSZ is ignored
// instead: a save over the file size limit then fails like a full disk.
// The crash signals (SIGSEGV and the like) are left to their defaults.
constexpr int kHandled[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGXFSZ, SIGTSTP, SIGCONT};
constexpr int kHandledCount = sizeof kHandled / sizeof kHandled[0];

// What the signal handlers need, in the only place they can reach it.
struct Shared {
    int fd = -1;
    termios modes[3]{};                   // indexed by TermMode
    volatile sig_atomic_t mode = 0;       // the mode in use
    volatile sig_atomic_t in_charge = 0;  // a guard owns the terminal
    struct sigaction previous[kHandledCount]{};
};
Shared shared;

void apply(int mode) { tcsetattr(shared.fd, TCSANOW, &shared.modes[mode]); }

void set_action(int sig, void (*handler)(int))
{
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(sig, &a, nullptr);
}

extern "C" void on_ending_signal(int sig)
{
    remove_pending_file();
    apply(static_cast<int>(TermMode::Saved));
    set_action(sig, SIG_DFL);
    raise(sig);  // blocked until this handler returns, then the default action
}

extern "C" void on_continue(int)
{
    const int saved_errno = errno;
    apply(shared.mode);
    errno = saved_errno;
}

extern "C" void on_stop(int)
{
    const int saved_errno = errno;
    apply(static_cast<int>(TermMode::Saved));
    set_action(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    set_action(SIGTSTP, on_stop);
    apply(shared.mode);
    errno = saved_errno;
}

termios keys_mode(termios t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;  // c_oflag untouched: output processing stays as it was
}

termios lines_mode(termios t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR);
    t.c_iflag |= ICRNL;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    return t;
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, bool handle_signals) : fd_(fd)
{
    termios saved{};
    if (shared.in_charge || !isatty(fd) || tcgetattr(fd, &saved) != 0)
        return;
    shared.fd = fd;
    shared.modes[static_cast<int>(TermMode::Saved)] = saved;
    shared.modes[static_cast<int>(TermMode::Keys)] = keys_mode(saved);
    shared.modes[static_cast<int>(TermMode::Lines)] = lines_mode(saved);
    shared.mode = static_cast<int>(TermMode::Saved);
    shared.in_charge = 1;
    in_charge_ = true;
    if (handle_signals)
        install_handlers();
}

TerminalGuard::~TerminalGuard()
{
    if (!in_charge_)
        return;
    set_mode(TermMode::Saved);
    if (handlers_)
        remove_handlers();
    shared.in_charge = 0;
}

bool TerminalGuard::set_mode(TermMode mode)
{
    if (!in_charge_)
        return true;
    mode_ = mode;
    shared.mode = static_cast<int>(mode);
    return tcsetattr(fd_, TCSANOW, &shared.modes[static_cast<int>(mode)]) == 0;
}

void TerminalGuard::install_handlers()
{
    for (int i = 0; i < kHandledCount; ++i)
        sigaction(kHandled[i], nullptr, &shared.previous[i]);
    for (int i = 0; i < kHandledCount; ++i) {
        const int sig = kHandled[i];
        // An ignored signal stays so (nohup), and one that has a handler
        // already (a profiler's, a sanitizer's) keeps it.
        if ((shared.previous[i].sa_flags & SA_SIGINFO) != 0 || shared.previous[i].sa_handler != SIG_DFL)
            continue;
        set_action(sig, sig == SIGTSTP   ? on_stop
                        : sig == SIGCONT ? on_continue
                        : sig == SIGXFSZ ? SIG_IGN
                                         : on_ending_signal);
    }
    handlers_ = true;
}

void TerminalGuard::remove_handlers()
{
    for (int i = 0; i < kHandledCount; ++i)
        sigaction(kHandled[i], &shared.previous[i], nullptr);
    handlers_ = false;
}

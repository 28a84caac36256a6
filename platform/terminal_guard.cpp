// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/pending_removal.h"

namespace {

// Every signal whose default action ends the program (the real-time ones,
// SIGRTMIN to SIGRTMAX, are added at run time: their numbers are the C
// library's), then the two of job control. SIGXFSZ is ignored instead: a
// save over the file size limit then fails like a full disk. SIGKILL and
// SIGSTOP cannot be caught, nor (sigaction refuses them) the two real-time
// signals below SIGRTMIN that the C library uses itself.
constexpr int kHandled[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                            SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                            SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGTSTP,   SIGCONT};

template <typename Fn>
void for_each_handled(Fn fn)
{
    for (const int sig : kHandled)
        fn(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        fn(sig);
}

// The handlers run here, so that a stack overflow's SIGSEGV still finds
// room. Far more than the handlers need.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;

// What the signal handlers need, in the only place they can reach it.
struct Shared {
    int fd = -1;
    termios modes[3]{};                   // indexed by TermMode
    volatile sig_atomic_t mode = 0;       // the mode in use
    volatile sig_atomic_t in_charge = 0;  // a guard owns the terminal
    bool handling = false;                // a guard has installed the handlers
    struct sigaction previous[NSIG] {};   // by signal number
    bool own_stack = false;               // the alternate stack below is in use
    stack_t previous_stack{};
    alignas(16) char alt_stack[kAltStackSize];
};
Shared shared;

void apply(int mode)
{
    if (shared.in_charge != 0)
        tcsetattr(shared.fd, TCSANOW, &shared.modes[mode]);
}

void set_action(int sig, void (*handler)(int))
{
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    sigaction(sig, &a, nullptr);
}

// After a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) the handler
// returns to the faulting instruction, but the signal raised here, now at
// its default action, is taken before that instruction runs again: the
// program dies by the same signal, with its core dump, whether the fault
// was real or the signal was sent.
extern "C" void on_ending_signal(int sig)
{
    remove_pending_file();
    apply(static_cast<int>(TermMode::Saved));
    set_action(sig, SIG_DFL);
    raise(sig);  // blocked until this handler returns, then the default action
}

// Every other signal stays blocked while the program ends (SIGCONT would
// set key mode again), but SIGTTOU: a program in the background stops
// until it has the terminal again rather than change it under the shell.
void set_ending_action(int sig)
{
    struct sigaction a {};
    a.sa_handler = on_ending_signal;
    sigfillset(&a.sa_mask);
    sigdelset(&a.sa_mask, SIGTTOU);
    a.sa_flags = SA_ONSTACK;
    sigaction(sig, &a, nullptr);
}

void use_alt_stack()
{
    stack_t now{};
    if (sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_DISABLE) == 0)
        return;  // one is there already (a sanitizer's): keep it
    stack_t ours{};
    ours.ss_sp = shared.alt_stack;
    ours.ss_size = sizeof shared.alt_stack;
    shared.own_stack = sigaltstack(&ours, &shared.previous_stack) == 0;
}

void give_back_alt_stack()
{
    if (shared.own_stack)
        sigaltstack(&shared.previous_stack, nullptr);
    shared.own_stack = false;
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
    if (!shared.in_charge && isatty(fd) && tcgetattr(fd, &saved) == 0) {
        shared.fd = fd;
        shared.modes[static_cast<int>(TermMode::Saved)] = saved;
        shared.modes[static_cast<int>(TermMode::Keys)] = keys_mode(saved);
        shared.modes[static_cast<int>(TermMode::Lines)] = lines_mode(saved);
        shared.mode = static_cast<int>(TermMode::Saved);
        shared.in_charge = 1;
        in_charge_ = true;
    }
    // Without a terminal too: a signal must still remove the file of a save
    // in progress, and SIGXFSZ must still fail the save.
    if (handle_signals && !shared.handling)
        install_handlers();
}

TerminalGuard::~TerminalGuard()
{
    set_mode(TermMode::Saved);
    if (handlers_)
        remove_handlers();
    if (in_charge_)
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
    use_alt_stack();
    for_each_handled([](int sig) {
        struct sigaction& before = shared.previous[sig];
        sigaction(sig, nullptr, &before);
        // An ignored signal stays so (nohup), and one that has a handler
        // already (a profiler's, a sanitizer's) keeps it.
        if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL)
            return;
        if (sig == SIGTSTP)
            set_action(sig, on_stop);
        else if (sig == SIGCONT)
            set_action(sig, on_continue);
        else if (sig == SIGXFSZ)
            set_action(sig, SIG_IGN);
        else
            set_ending_action(sig);
    });
    shared.handling = true;
    handlers_ = true;
}

void TerminalGuard::remove_handlers()
{
    for_each_handled([](int sig) { sigaction(sig, &shared.previous[sig], nullptr); });
    give_back_alt_stack();
    shared.handling = false;
    handlers_ = false;
}

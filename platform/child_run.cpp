// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/child_run.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {
// The signals that end a program when they are sent to it (the crash
// signals, which a process raises on itself, are not passed on), and
// SIGCONT, so that a parent continued alone continues its child.
constexpr int kPassedOn[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,   SIGTERM,
                             SIGXCPU, SIGPROF, SIGVTALRM, SIGIO,   SIGPWR,  SIGSTKFLT, SIGCONT};

template <typename Fn>
void for_each_passed_on(Fn fn)
{
    for (const int sig : kPassedOn)
        fn(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        fn(sig);
}

volatile sig_atomic_t child_pid = 0;  // 0: no child to pass signals to
struct sigaction before[NSIG] {};     // the dispositions the parent found

extern "C" void pass_on(int sig)
{
    const int saved_errno = errno;
    if (child_pid > 0)
        kill(static_cast<pid_t>(child_pid), sig);
    errno = saved_errno;
}

void take_over_signals()
{
    for_each_passed_on([](int sig) {
        sigaction(sig, nullptr, &before[sig]);
        if ((before[sig].sa_flags & SA_SIGINFO) == 0 && before[sig].sa_handler == SIG_IGN)
            return;
        struct sigaction a {};
        a.sa_handler = pass_on;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        sigaction(sig, &a, nullptr);
    });
}

void give_back_signals()
{
    for_each_passed_on([](int sig) { sigaction(sig, &before[sig], nullptr); });
}

[[noreturn]] void be_the_child(pid_t parent, const sigset_t& mask, const std::function<int()>& body)
{
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (getppid() != parent)
        raise(SIGHUP);  // the parent was gone before the line above
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
}
}  // namespace

SharedBytes::SharedBytes(std::size_t size) : size_(size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED)
        data_ = static_cast<std::uint8_t*>(p);
    else
        error_ = Error::from_errno();
}

SharedBytes::~SharedBytes()
{
    if (data_ != nullptr)
        munmap(data_, size_);
}

Result<int> run_in_child(const std::function<int()>& body)
{
    // Nothing buffered is written twice, and no signal falls between the
    // fork and the parent's handlers.
    std::fflush(nullptr);
    sigset_t all;
    sigset_t mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &mask);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0)
        be_the_child(parent, mask, body);
    if (child < 0) {
        const Error e = Error::from_errno();
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        return e;
    }
    child_pid = child;
    take_over_signals();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child_pid = 0;
    return status;
}

int end_as_child_ended(int wait_status)
{
    give_back_signals();
    std::fflush(nullptr);
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    const int sig = WTERMSIG(wait_status);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // the child left its core, where it had one
    signal(sig, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);
    return 128 + sig;
}

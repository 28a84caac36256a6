// SPDX-License-Identifier: GPL-2.0-or-later
// What a set-user-ID start does before it gives its privileges back: only
// what reaching the port needs. The whole program runs over the fake kernel
// in a child process (it sets the locale and the signal handlers of the
// process it runs in); at the drop, the locale must still be the C one and
// the terminal guard's handlers not yet there, and both must come after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/run_program.h"
#include "fake_kernel.h"
#include "platform/linux/linux_port_table.h"
#include "platform/sim/virtual_clock.h"

namespace {

bool guard_handles_sigint()
{
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) != 0 || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
}

std::string ctype_locale()
{
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    return name != nullptr ? name : "";
}

// Notes what the process has set up when the privileges go, and once more
// at the last control write after that (the end of the pulse).
class WatchingKernel : public FakeKernel {
public:
    using FakeKernel::FakeKernel;
    std::string at_drop;
    std::string after_drop;

    int setresuid(uid_t r, uid_t e, uid_t s) override
    {
        if (at_drop.empty())
            at_drop = state();
        return FakeKernel::setresuid(r, e, s);
    }
    int ioctl(int fd, unsigned long request, void* arg) override
    {
        if (!at_drop.empty() && request == PPWCONTROL)
            after_drop = state();
        return FakeKernel::ioctl(fd, request, arg);
    }

private:
    static std::string state() { return ctype_locale() + (guard_handles_sigint() ? " guarded" : " unguarded"); }
};

bool locale_exists(const char* name)
{
    const locale_t loc = newlocale(LC_CTYPE_MASK, name, locale_t{});
    if (loc == locale_t{})
        return false;
    freelocale(loc);
    return true;
}

// Runs lpterm with one pulse on a set-user-ID root start; returns what the
// kernel saw at the drop and after it, "|"-separated.
std::string run_in_child()
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("LC_ALL", "C.UTF-8", 1);
        VirtualClock clock;
        WatchingKernel kernel(&clock);
        FakeParport p;
        p.number = 0;
        kernel.add(p);
        kernel.euid = kernel.suid = 0;
        ProgressClock progress_clock(clock);
        LinuxPortTable ports(kernel, progress_clock, stderr);
        const char* argv[] = {"lpterm", "--pulse=1", "378", nullptr};
        const int status = run_program(ports.table(), progress_clock, 3, argv, "lpterm");
        const std::string seen = kernel.at_drop + "|" + kernel.after_drop + "|" + std::to_string(status) + "|" +
                                 ctype_locale() + "|" + std::to_string(kernel.euid) + std::to_string(kernel.suid);
        (void)!write(fds[1], seen.data(), seen.size());
        _exit(0);
    }
    close(fds[1]);
    std::string seen;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seen;
}

TEST(StartOrder, PrivilegesGoBeforeTheTerminalGuardAndTheLocale)
{
    if (!locale_exists("C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale here";
    EXPECT_EQ(run_in_child(), "C unguarded|C.UTF-8 guarded|0|C.UTF-8|10001000");
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The guard's handlers for the signals that end the program, met by a
// forked child that stands for the program: it hands the guard a
// pseudo-terminal (or a pipe, as when the keys come from a file), sets key
// mode, registers a file as the temporary file of a save in progress, and
// then meets the signal. The file must be gone, the terminal as it was and
// the child ended by that very signal; SIGXFSZ, and a signal ignored before
// the guard came, leave the child going on and the file where it was.
#include "platform/terminal_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/pending_removal.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

enum class Input { Terminal, Pipe };
enum class Meets { Raised, StackOverflow, RaisedButIgnoredBefore };

struct Case {
    const char* what;
    Input input;
    Meets meets;
    int sig;
    bool ends;  // false: the child goes on
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

volatile bool deeper = true;  // the compiler cannot see the recursion end

int overflow_the_stack(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (deeper)
        return overflow_the_stack(depth + 1) + frame[0];
    return 0;
}

[[noreturn]] void be_the_program(const Case& c, int fd, const char* pending)
{
    // A sanitizer's handler would come first; nohup ignores SIGHUP.
    signal(c.sig, c.meets == Meets::RaisedButIgnoredBefore ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    {
        TerminalGuard guard(fd);
        alarm(10);  // a hang ends by SIGALRM, which the test reports
        if (!guard.set_mode(TermMode::Keys) || !set_pending_removal(pending))
            _exit(2);
        if (c.meets == Meets::StackOverflow)
            overflow_the_stack(0);
        else
            raise(c.sig);
    }
    _exit(0);  // gone on, the guard gone too
}

class EndingSignal : public testing::TestWithParam<Case> {};

TEST_P(EndingSignal, RemovesThePendingFileAndRestoresTheTerminal)
{
    const Case& c = GetParam();
    TempDir dir;
    TempDir::write(".SAVE.BIN.tmp", "half a save");
    const std::string pending = dir.file(".SAVE.BIN.tmp");

    int fd = -1;
    int master = -1;
    int pipe_ends[2] = {-1, -1};
    if (c.input == Input::Terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        fd = open(ptsname(master), O_RDWR | O_NOCTTY);
    } else {
        ASSERT_EQ(pipe(pipe_ends), 0);
        fd = pipe_ends[0];
    }
    ASSERT_GE(fd, 0);
    termios before{};
    if (master >= 0) {
        ASSERT_EQ(tcgetattr(master, &before), 0);
    }

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        be_the_program(c, fd, pending.c_str());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    if (c.ends) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.sig);
        EXPECT_FALSE(TempDir::exists(pending));
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_TRUE(TempDir::exists(pending));
    }
    if (master >= 0) {
        termios after{};
        ASSERT_EQ(tcgetattr(master, &after), 0);
        EXPECT_TRUE(same_settings(after, before));
        close(master);
    }
    close(fd);
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndingSignal,
                         testing::Values(Case{"sigterm", Input::Terminal, Meets::Raised, SIGTERM, true},
                                         Case{"sigsegv_sent", Input::Terminal, Meets::Raised, SIGSEGV, true},
                                         Case{"stack_overflow", Input::Terminal, Meets::StackOverflow, SIGSEGV, true},
                                         Case{"sigrtmax", Input::Terminal, Meets::Raised, SIGRTMAX, true},
                                         Case{"sighup_without_terminal", Input::Pipe, Meets::Raised, SIGHUP, true},
                                         Case{"sigxfsz_is_ignored", Input::Pipe, Meets::Raised, SIGXFSZ, false},
                                         Case{"ignored_sighup_stays_ignored", Input::Terminal,
                                              Meets::RaisedButIgnoredBefore, SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A program in the background that meets an ending signal must not give
// the terminal its old settings back under the shell that now has it: the
// terminal's SIGTTOU stops it instead. The forked child is the shell, on
// the pseudo-terminal as its controlling terminal; the program is its child
// in a process group of its own, in the background.
[[noreturn]] void be_the_shell(const char* slave, const termios& shell_settings)
{
    setsid();
    const int tty = open(slave, O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
        _exit(20);
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        _exit(21);
    const pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        for (const int sig : {SIGTERM, SIGTTOU})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        alarm(10);  // a hang ends by SIGALRM, which the test reports
        TerminalGuard guard(tty);
        char c = 0;
        if (::write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1)
            _exit(22);
        raise(SIGTERM);
        _exit(23);
    }
    setpgid(program, program);
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || tcsetattr(tty, TCSANOW, &shell_settings) != 0 || ::write(go[1], "g", 1) != 1)
        _exit(24);
    int status = 0;
    if (waitpid(program, &status, WUNTRACED) != program)
        _exit(25);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    _exit(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTOU ? 0 : WIFSIGNALED(status) ? 30 + WTERMSIG(status) : 26);
}

TEST(EndingSignalInTheBackground, LeavesTheShellsTerminalAlone)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    termios shell{};
    ASSERT_EQ(tcgetattr(master, &shell), 0);
    shell.c_lflag ^= ECHO;  // the shell's own settings, not those the program found
    const std::string slave = ptsname(master);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        be_the_shell(slave.c_str(), shell);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_TRUE(same_settings(after, shell));
    close(master);
}

}  // namespace

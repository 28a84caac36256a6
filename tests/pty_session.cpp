// SPDX-License-Identifier: GPL-2.0-or-later
#include "pty_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The session leader, in the forked copy of the test: only async-signal-safe
// calls from here on. Starts the program in its own foreground process group
// on the terminal, reports its pid, waits for it and reports its status.
[[noreturn]] void lead_session(const char* slave, const char* cwd, char* const* argv, int report)
{
    // A forked child leads no process group, so setsid() can succeed; it leaves the old
    // controlling terminal behind, without which TIOCSCTTY would refuse the new one.
    setsid();
    const int tty = open(slave, O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
        _exit(125);
    signal(SIGTTOU, SIG_IGN);  // a background group may still hand the terminal on
    const pid_t child = fork();
    if (child == 0) {
        // Child and leader both set the group and the foreground, so whichever runs first, the
        // group exists before the program is executed and before its pid is reported.
        setpgid(0, 0);
        tcsetpgrp(tty, getpid());
        // Ignored signals stay ignored across execv, so this also undoes the SIGTTOU setting
        // above. It has to follow tcsetpgrp, which would stop a background caller if SIGTTOU had
        // its default action.
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);  // a test started in the background may have SIGINT ignored
        // The signal mask is inherited across execv as well; a signal blocked in the test would
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        if (tty > 2)
            close(tty);
        if (chdir(cwd) != 0)
            _exit(126);
        execv(argv[0], argv);
        // 126 and 127 reach the test as the program's own exit status, because the pid has been
        // forked and is waited for. The leader's 125, 124 and its first 123 come before any
        // complete report, so start() sees the pipe close instead.
        _exit(127);
    }
    if (child < 0)
        _exit(124);
    setpgid(child, child);
    tcsetpgrp(tty, child);
    close(tty);
    if (::write(report, &child, sizeof child) != sizeof child)
        _exit(123);
    int status = 0;
    // Without WUNTRACED a stop does not end this wait: only the program's end is reported, however
    // often it is stopped and continued.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (::write(report, &status, sizeof status) != sizeof status)
        _exit(123);
    _exit(0);
}

// Reads exactly n bytes from fd within timeout_ms.
bool read_exact(int fd, void* into, std::size_t n, int timeout_ms)
{
    auto* p = static_cast<char*>(into);
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeout_ms) <= 0)
            return false;
        const ssize_t got = read(fd, p, n);
        // Zero means that the writing end was closed before n bytes came, as when the leader exits
        // early.
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

PtySession::PtySession()
{
    // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
    // keeps the master side out of the program.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail("cannot open a pseudo-terminal");
}

PtySession::~PtySession()
{
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        kill(pid_, SIGCONT);
        wait_exit();
    }
    // wait_exit sets leader_ to -1 once it has reaped the leader, so this runs only when no status
    // was obtained.
    if (leader_ > 0) {
        kill(leader_, SIGKILL);
        waitpid(leader_, nullptr, 0);
    }
    if (status_pipe_ >= 0)
        close(status_pipe_);
    if (master_ >= 0)
        close(master_);
}

// Returns false so that callers can fail in one statement. A later failure replaces the text, and
// success does not clear it.
bool PtySession::fail(std::string what)
{
    error_ = std::move(what);
    return false;
}

long long PtySession::now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool PtySession::start(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd)
{
    if (master_ < 0 || leader_ > 0)
        return fail("no terminal, or already started");
    const std::string slave = ptsname(master_);
    // argv points into these strings, so words must not change once the pointers are taken. Both
    // are built before the fork because the child may not allocate memory.
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return fail("pipe failed");
    leader_ = fork();
    if (leader_ == 0)
        lead_session(slave.c_str(), cwd.c_str(), argv.data(), report[1]);
    // With this copy open, the pipe would never report its end, and a leader that died early would
    // be noticed only by the timeout.
    close(report[1]);
    status_pipe_ = report[0];
    if (leader_ < 0)
        return fail("fork failed");
    if (!read_exact(status_pipe_, &pid_, sizeof pid_, kTimeoutMs)) {
        pid_ = -1;
        return fail("the session leader did not start the program");
    }
    return true;
}

bool PtySession::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("write to the terminal failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PtySession::read_some(int timeout_ms)
{
    pollfd pf{master_, POLLIN, 0};
    if (poll(&pf, 1, timeout_ms) <= 0)
        return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0)
        return false;  // EIO: nobody has the terminal open any more
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool PtySession::wait_for(std::string_view text, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        const std::size_t at = output_.find(text, matched_);
        if (at != std::string::npos) {
            // The next search starts behind this match. With "a> b> " as output, waiting for "> "
            // matches at 1 and sets matched_ to 3; the next wait matches at 4 and sets it to 6.
            matched_ = at + text.size();
            return true;
        }
        const std::string missing = "no \"" + std::string(text) + "\" in the output after \"" + rest() + "\"";
        // Checked after the search, so output collected by wait_exit below is still searched once
        // before the end counts as a failure.
        if (status_ >= 0)
            return fail(missing + " (the program has ended)");
        const long long left = deadline - now_ms();
        if (left <= 0)
            return fail(missing);
        // Waits in slices of at most 100 ms, so that a program ending silently is noticed long
        // before the deadline.
        if (!read_some(static_cast<int>(left < 100 ? left : 100))) {
            pollfd pf{status_pipe_, POLLIN, 0};
            if (poll(&pf, 1, 0) > 0)
                wait_exit(0);  // it has ended: take the rest of its output
        }
    }
}

bool PtySession::send_signal(int sig)
{
    if (pid_ <= 0 || kill(pid_, sig) != 0)
        return fail("cannot signal the program");
    return true;
}

bool PtySession::wait_stopped(bool stopped, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program's name stands in parentheses and may itself hold spaces or a ')', so the
        // last one counts: in "42 (a) b) T 1" the state is the T two places after it.
        const std::size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size()) {
            const char state = line[paren + 2];
            if ((state == 'T') == stopped)
                return true;
        }
        if (now_ms() > deadline)
            return fail(stopped ? "the program did not stop" : "the program did not continue");
        read_some(10);
    }
}

bool PtySession::asleep_reading() const
{
    // A sleeping task shows its system call and arguments; a running one
    // shows "running", and a poll that does not wait never sleeps.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    std::string first;
    in >> number >> first;
    // For "running" the failed extraction sets number to 0, which is SYS_read on x86-64; first
    // then stays empty, so the comparison still gives false.
    if (number == SYS_read)
        return first == "0x0";
#ifdef SYS_poll
    // Some architectures, such as arm64, have only ppoll.
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

bool PtySession::wait_reading(int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    while (!asleep_reading()) {
        if (status_ >= 0 || now_ms() > deadline)
            return fail("the program did not wait for input");
        read_some(10);  // also keeps the output flowing
    }
    return true;
}

int PtySession::wait_exit(int timeout_ms)
{
    // A wait status is never negative, so -1 can mean "not ended yet", and repeated calls return
    // the stored status.
    if (status_ >= 0)
        return status_;
    if (status_pipe_ < 0)
        return -1;
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The terminal is watched along with the pipe: a program blocked on a full terminal buffer
        // could not end unless its output were read.
        pollfd pf[2] = {{status_pipe_, POLLIN, 0}, {master_, POLLIN, 0}};
        const long long left = deadline - now_ms();
        if (poll(pf, 2, static_cast<int>(left > 0 ? left : 0)) <= 0) {
            fail("the program did not end");
            return -1;
        }
        if (pf[1].revents & POLLIN)
            read_some(0);
        if (pf[0].revents & (POLLIN | POLLHUP))
            break;
    }
    int status = -1;
    if (!read_exact(status_pipe_, &status, sizeof status, kTimeoutMs)) {
        fail("the session leader gave no status");
        return -1;
    }
    // The status can arrive while the last output is still in the terminal, so what is left is
    // collected before returning.
    while (read_some(0)) {
    }
    waitpid(leader_, nullptr, 0);
    leader_ = -1;
    status_ = status;
    return status_;
}

bool PtySession::stop_output(bool stop)
{
    // On the program's side: flow control on the master side would stop
    // the master's own output, not the program's.
    const int tty = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (tty < 0)
        return fail("cannot open the terminal's program side");
    const bool ok = tcflow(tty, stop ? TCOOFF : TCOON) == 0;
    // The stop belongs to the terminal, not to this descriptor, so it outlasts the close.
    close(tty);
    return ok || fail("tcflow failed");
}

termios PtySession::settings() const
{
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

bool PtySession::set_settings(const termios& t)
{
    if (tcsetattr(master_, TCSANOW, &t) != 0)
        return fail("cannot change the terminal's settings");
    return true;
}

bool same_settings(const termios& a, const termios& b)
{
    // Compared field by field, since a memcmp of the whole structure would also take in bytes that
    // are no setting, such as padding.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

PtyRun run_on_pty(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd)
{
    PtySession pty;
    PtyRun r;
    EXPECT_TRUE(pty.start(binary, args, cwd)) << pty.error();
    const int status = pty.wait_exit(kTransferMs);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    // An exit with 3 arrives as status 768 (3 << 8) and becomes 3 again here. The -1 of a failed
    // wait does not count as an exit, so it stays -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = pty.output();
    return r;
}

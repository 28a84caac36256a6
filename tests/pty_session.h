// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a program on a pseudo-terminal for end-to-end tests, as a shell runs
// a job: a small session leader owns the terminal and starts the program in
// a process group of its own, in the foreground. So the terminal's signal
// keys (Ctrl-C, Ctrl-Z, Ctrl-\) reach the program, and a stop really stops
// it.
//
//   PtySession pty;                       // opens the terminal
//   termios before = pty.settings();
//   pty.start(LPTERM_SIM_BINARY, {}, dir);
//   pty.wait_for("dly = ");               // output so far, or fails after the timeout
//   pty.write("ab\x1b[A");                // keys, as a terminal sends them
//   pty.write("\x03");                    // Ctrl-C
//   int status = pty.wait_exit();         // as waitpid reports it
//   same_settings(pty.settings(), before);
//
// The program runs with its signals at their defaults and no core dumps.
// Timeouts only bound a hang; nothing here measures speed. All calls return
// false (or -1) on failure rather than throwing; error() says why.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

// Bounds a hang only: a transfer of a few pages takes seconds, more on a
// sanitizer build or a loaded machine.
inline constexpr int kTransferMs = 60000;

class PtySession {
public:
    static constexpr int kTimeoutMs = 10000;

    PtySession();
    ~PtySession();  // kills and reaps whatever still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Starts binary with args (argv[0] is the binary) in directory cwd.
    bool start(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd);

    // Types bytes at the terminal.
    bool write(std::string_view bytes);

    // Reads output until text appears after the end of the previous match;
    // false if it has not within timeout_ms (or the program ended first).
    bool wait_for(std::string_view text, int timeout_ms = kTimeoutMs);
    // Everything the program has written so far, and what followed the last
    // match of wait_for.
    const std::string& output() const { return output_; }
    std::string rest() const { return output_.substr(matched_); }

    bool send_signal(int sig);

    // Stops the program's output (its writes to the terminal then wait, as
    // after Ctrl-S), or starts it again.
    bool stop_output(bool stop);
    pid_t pid() const { return pid_; }

    // Waits until the program is stopped (by SIGTSTP) or running again.
    bool wait_stopped(bool stopped, int timeout_ms = kTimeoutMs);
    // Waits until the program sleeps waiting for input: in a read of its
    // standard input or in a poll. Once the terminal's mode has changed, the
    // mode alone does not say that the program reads in it yet; this does,
    // and keys typed from then on reach that read as they come.
    bool wait_reading(int timeout_ms = kTimeoutMs);
    // Waits until the terminal's settings satisfy `ok`.
    template <typename Ok>
    bool wait_settings(Ok ok, int timeout_ms = kTimeoutMs);

    // Waits for the program to end: its status as waitpid gives it, or -1.
    int wait_exit(int timeout_ms = kTimeoutMs);

    // The terminal's settings now (the program's side of it), and a change
    // of them (before start: the settings the program finds).
    termios settings() const;
    bool set_settings(const termios& t);

    const std::string& error() const { return error_; }

private:
    bool read_some(int timeout_ms);
    bool asleep_reading() const;
    bool fail(std::string what);
    static long long now_ms();

    int master_ = -1;
    int status_pipe_ = -1;  // the session leader reports the pid, then the status
    pid_t leader_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_;
    std::size_t matched_ = 0;
    std::string error_;
};

// Two terminal settings are the same in every flag and control character.
bool same_settings(const termios& a, const termios& b);

// How a program run on the terminal to its end ended, and all it printed.
struct PtyRun {
    int status = -1;  // its exit status; -1 when a signal ended it
    std::string output;
};

// `binary` with `args`, in `cwd`, on a terminal until it ends (kTransferMs
// bounds a hang); a failure to start it or a signal fails the test.
PtyRun run_on_pty(const std::string& binary, const std::vector<std::string>& args, const std::string& cwd);

template <typename Ok>
bool PtySession::wait_settings(Ok ok, int timeout_ms)
{
    const long long deadline = now_ms() + timeout_ms;
    while (!ok(settings())) {
        if (now_ms() > deadline)
            return fail("terminal settings did not change");
        read_some(10);  // also keeps the output flowing
    }
    return true;
}

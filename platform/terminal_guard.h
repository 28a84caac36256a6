// SPDX-License-Identifier: GPL-2.0-or-later
// Owns the terminal's settings for one run of the program.
//
// On a terminal the guard saves the settings it finds and derives the two
// modes the console switches between:
//   Keys:  raw, one key at a time, no echo; the signal keys stay on (Ctrl-C
//          breaks, Ctrl-Z suspends) and so does output processing, so "\n"
//          still returns the carriage;
//   Lines: canonical input with echo, the terminal editing the line.
// Modes change with TCSANOW: nothing typed is flushed by a switch.
//
// The saved settings come back on every way out: when the guard is
// destroyed (normal end and fatal errors alike), and on every signal whose
// default action ends the program: SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE (standard output a closed pipe), SIGALRM, SIGVTALRM, SIGPROF,
// SIGUSR1, SIGUSR2, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, SIGABRT, SIGSYS,
// SIGTRAP, SIGRTMIN to SIGRTMAX, and the crash signals SIGSEGV, SIGBUS,
// SIGFPE and SIGILL (on an alternate stack, so that a stack overflow is
// caught too). The handler removes the file of a save in progress
// (pending_removal.h), restores the terminal and then lets the signal's
// default action end the program, with its core dump where it has one.
// Only SIGKILL, SIGSTOP and the two signals below SIGRTMIN that the C
// library keeps for itself are beyond reach. SIGTSTP restores the terminal
// before the program stops; SIGCONT sets the mode in use again. SIGXFSZ is
// ignored, so that a write past the file size limit fails and is reported
// like any other. A signal that is ignored or handled when the guard comes
// keeps what it has.
//
// Signal handlers reach nothing but static storage, so the settings live
// there and only one guard can be in charge at a time; a second one, or one
// on a descriptor that is not a terminal, leaves the terminal alone (the
// first guard installs the handlers even then). The handlers make only
// async-signal-safe calls.
#pragma once

enum class TermMode { Saved, Keys, Lines };

class TerminalGuard {
public:
    // handle_signals: install the handlers above (the program does; tests
    // working on a pseudo-terminal of their own need not).
    explicit TerminalGuard(int fd, bool handle_signals = true);
    ~TerminalGuard();
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;

    int fd() const { return fd_; }
    // The descriptor is a terminal and this guard is in charge of it.
    bool is_tty() const { return in_charge_; }
    // Sets a mode at once; false if the terminal refused it.
    bool set_mode(TermMode mode);
    TermMode mode() const { return mode_; }

private:
    void install_handlers();
    void remove_handlers();

    int fd_;
    bool in_charge_ = false;
    bool handlers_ = false;
    TermMode mode_ = TermMode::Saved;
};

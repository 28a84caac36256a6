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
// destroyed (normal end and fatal errors alike), and on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, whose handler restores the terminal and then lets the
// signal's default action end the program. SIGTSTP restores the terminal
// before the program stops; SIGCONT sets the mode in use again.
//
// Signal handlers reach nothing but static storage, so the settings live
// there and only one guard can be in charge at a time; a second one, or one
// on a descriptor that is not a terminal, changes nothing. The handlers make
// only async-signal-safe calls.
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

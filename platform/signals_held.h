// SPDX-License-Identifier: GPL-2.0-or-later
// Holds back the signals that would end the program for one short step (a
// file being written whole, a temporary file being made or removed), so
// that the step is either not begun or done when such a signal takes
// effect. The crash signals stay deliverable: blocking them is undefined.
#pragma once
#include <csignal>

class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
            sigdelset(&all, sig);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
};

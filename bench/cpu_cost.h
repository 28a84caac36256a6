// SPDX-License-Identifier: GPL-2.0-or-later
// CPU the program uses while it waits for a key (it must be none: a blocking
// read) and while a download runs (a few per cent of one core: the holds
// sleep until a margin before their end).
//
// The key wait runs the real lpterm-sim as a child, its standard input a
// pseudo-terminal or a pipe kept open and silent, and reads the child's CPU
// time from /proc over a few seconds once start-up is over.
#pragma once
#include <cstdint>
#include <string>

struct KeyWaitCost {
    std::string input;           // "pseudo-terminal" or "pipe"
    bool ran = false;            // the child started and reached its key wait
    std::string problem;         // why not, when it did not
    double start_up_s = 0;       // exec to the first key wait
    double window_s = 0;         // the measured stretch of waiting
    long ticks = 0;              // utime + stime in clock ticks over the window
    double runtime_ms = 0;       // scheduler's on-CPU time over the window
    long wakeups = 0;            // context switches over the window
    bool ended_cleanly = false;  // exit status 0 (pipe closed) or hang-up (pty closed)
};

KeyWaitCost measure_key_wait(const std::string& sim_binary, bool pseudo_terminal, double window_s);

struct DownloadCost {
    int characters = 0;
    double wall_s = 0;
    double cpu_s = 0;
};

// Feeds a short text through the main loop, as a download does, on the real
// clock with the simulated port at the given dly and the sleep margin
// measured as start-up measures it.
DownloadCost measure_download(std::int32_t dly);

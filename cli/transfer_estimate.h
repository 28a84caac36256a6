// SPDX-License-Identifier: GPL-2.0-or-later
// How long a transfer will take, from the wire format and dly, for the line
// that announces each --send and --upload. Time is counted in write times,
// 1/dly ms each: every wait lasts its count / dly ms, whether it sleeps
// (a hold then makes few accesses) or counts. A file is read through once
// the way the download feed reads it (line ends, $ references, TUR markers
// and the fast-mode countdown), each character taking
// 1 + char_dly x (1 + hold units) write times. A block costs two nibbles a
// byte, each a settle and an acknowledge, then the time-out and the F1 pulse.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "link/file_kind.h"
#include "link/port.h"

struct FeedCost {
    std::uint64_t lines = 0;   // carriage returns sent
    std::uint64_t write_times = 0;  // the time of all the characters sent
};

// Reads `file` to its end. fast_countdown is the transmitter's at the start.
// With end_line, a last line without a line end is counted with the
// carriage return --send types after it.
FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line = false);

// Write times of receiving a block of `bytes` bytes and the pulse after it.
std::uint64_t block_cost(const Port& port, std::uint32_t bytes);

// How much longer than their nominal time the receiver's counted waits take
// now: the port's reads and control writes timed against dly, the best of
// three runs of a third of a millisecond each, never below 1. Holds end on
// the clock; the settles and acknowledges of a block run at the pace of the
// accesses, which a busy machine (or a backend whose reads are slower than
// its writes) makes slower than calibrated. The control writes write the
// idle level the port already holds.
double counted_pace(Port& port);

// Write times of a block, its counted part taken at `pace`.
std::uint64_t paced_block_cost(const Port& port, std::uint32_t bytes, double pace);

// "about N s" (tenths below 10 s), or "under 0.5 s", for a time in write
// times at dly a millisecond.
std::string about(std::uint64_t write_times, std::int32_t dly);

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
    std::uint64_t lines = 0;        // carriage returns sent
    std::uint64_t write_times = 0;  // the time of all the characters sent
};

// Reads `file` to its end. fast_countdown is the transmitter's at the start.
// With end_line, a last line without a line end is counted with the
// carriage return --send types after it.
FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line = false);

// Write times of receiving a block of `bytes` bytes and the pulse after it.
std::uint64_t block_cost(const Port& port, std::uint32_t bytes);

// How much longer than their nominal time the waits of a block take now:
// a sample of settles and acknowledges as the block makes them, clocked
// reads and control writes with the lines released (the writes keep the
// level the port holds, so the device sees no acknowledge), kPaceSampleNs
// long: the median of its pairs against their nominal time, never below 1. The waits end on the
// clock, so the pace is 1 but for what a busy machine takes from them, or
// a port so slow that a wait's few accesses outlast its time. Leaves the
// port in output direction.
constexpr std::int64_t kPaceSampleNs = 20'000'000;
double counted_pace(Port& port);

// Write times of a block, its counted part taken at `pace`.
std::uint64_t paced_block_cost(const Port& port, std::uint32_t bytes, double pace);

// "about N s" (tenths below 10 s), or "under 0.5 s", for a time in write
// times at dly a millisecond.
std::string about(std::uint64_t write_times, std::int32_t dly);

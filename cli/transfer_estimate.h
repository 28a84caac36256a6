// SPDX-License-Identifier: GPL-2.0-or-later
// How long a transfer will take, from the wire format and dly, for the line
// that announces each --send and --upload. A file is read through once the
// way the download feed reads it (line ends, $ references, TUR markers and
// the fast-mode countdown), counting the port writes of every character:
// 1 + char_dly x (1 + hold units). A block costs two nibbles a byte, each a
// settle and an acknowledge, then the time-out and the F1 pulse.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "link/file_kind.h"
#include "link/port.h"

struct FeedCost {
    std::uint64_t lines = 0;   // carriage returns sent
    std::uint64_t writes = 0;  // port writes of all the characters sent
};

// Reads `file` to its end. fast_countdown is the transmitter's at the start.
// With end_line, a last line without a line end is counted with the
// carriage return --send types after it.
FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line = false);

// Port accesses of receiving a block of `bytes` bytes and the pulse after it.
std::uint64_t block_cost(const Port& port, std::uint32_t bytes);

// "about N s", or "under 1 s", for a count of port writes at dly a millisecond.
std::string about(std::uint64_t writes, std::int32_t dly);

// SPDX-License-Identifier: GPL-2.0-or-later
// How long typing a file will take, for the line that announces each
// --send, --upload, --load and --verify: the file read through once the way
// the download feed reads it (line ends, $ references, TUR markers and the
// fast-mode countdown), each character costed as the wire's model says
// (link/wire_cost.h).
#pragma once
#include <cstdint>
#include <cstdio>

#include "link/file_kind.h"
#include "platform/port_lines.h"

struct FeedCost {
    std::uint64_t lines = 0;  // carriage returns sent
    Nanos time{0};            // the time of all the characters sent
};

// Reads `file` to its end. fast_countdown is the transmitter's at the start.
// With end_line, a last line without a line end is counted with the
// carriage return --send types after it.
FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, bool end_line = false);

// Whole milliseconds of a time, for the progress line.
std::int64_t whole_ms(Nanos time);

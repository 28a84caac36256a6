// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include "link/download_feed.h"
#include "link/transmitter.h"
#include "link/wire_cost.h"

namespace {
// Predicts how long a transfer takes, counted in port writes, of which dly make a millisecond. A
// file is played through the feed, the markers and the character timing without being sent, and
// the costs are added up. A block has a nominal count, which a pace measured on the port itself
// then stretches. The last function turns a count into words for the user.
constexpr int kCR = 0x0D;

// One character as send_char plays it from a file.
Nanos file_char_cost(int ch, FileKind kind, int& fast_countdown)
{
    return char_cost(char_timing(wire_code(ch), kind, fast_countdown), true);
}
}  // namespace

FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, bool end_line)
{
    FeedCost cost;
    FeedState state;  // the variables' values do not change the cost: each gives two digits
    std::uint64_t taken = 0;
    FileSource source(file, taken);
    int last = kCR;
    for (Fed fed = feed_next(state, kind, source); fed.step == FeedStep::Char; fed = feed_next(state, kind, source)) {
        if (!apply_markers(fed.ch, kind == KIND_TUR, fast_countdown))
            continue;
        cost.time += file_char_cost(fed.ch, kind, fast_countdown);
        last = wire_code(fed.ch);
        cost.lines += last == kCR;
    }
    if (end_line && last != kCR) {
        cost.time += file_char_cost(kCR, kind, fast_countdown);
        ++cost.lines;
    }
    return cost;
}

std::int64_t whole_ms(Nanos time) { return time.count() / 1'000'000; }

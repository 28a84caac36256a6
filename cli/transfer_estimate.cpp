// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include <algorithm>
#include <vector>

#include "link/download_feed.h"
#include "link/port_setup.h"
#include "link/receiver.h"
#include "link/timed_wait.h"
#include "link/transmitter.h"
#include "link/wire.h"

namespace {
// Predicts how long a transfer takes, counted in port writes, of which dly make a millisecond. A
// file is played through the feed, the markers and the character timing without being sent, and
// the costs are added up. A block has a nominal count, which a pace measured on the port itself
// then stretches. The last function turns a count into words for the user.
constexpr int kCR = 0x0D;

// The write times of one character, as send_char plays it from a file.
std::uint64_t char_cost(int ch, FileKind kind, int& fast_countdown, std::int32_t dly)
{
    const CharTiming t = char_timing(wire_code(ch), kind, dly > 0 ? dly : 0, fast_countdown);
    // With char_dly 100 and hold_units 2 this is 1 + 100 * 3 = 301.
    return 1 + static_cast<std::uint64_t>(t.char_dly) * (1 + static_cast<std::uint64_t>(t.hold_units));
}
}  // namespace

FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line)
{
    FeedCost cost;
    FeedState state;  // the variables' values do not change the cost: each gives two digits
    std::uint64_t taken = 0;
    FileSource source(file, taken);
    // Starting as if a line had just ended keeps an empty file from being charged a closing CR.
    int last = kCR;
    for (Fed fed = feed_next(state, kind, source); fed.step == FeedStep::Char; fed = feed_next(state, kind, source)) {
        if (!apply_markers(fed.ch, kind == KIND_TUR, fast_countdown))
            continue;
        cost.write_times += char_cost(fed.ch, kind, fast_countdown, dly);
        last = wire_code(fed.ch);
        cost.lines += last == kCR;
    }
    if (end_line && last != kCR) {
        cost.write_times += char_cost(kCR, kind, fast_countdown, dly);
        ++cost.lines;
    }
    return cost;
}

std::uint64_t block_cost(const Port& port, std::uint32_t bytes)
{
    const auto settle = static_cast<std::uint64_t>(settle_count(port));
    const auto dly = static_cast<std::uint64_t>(port.dly > 0 ? port.dly : 0);
    return static_cast<std::uint64_t>(bytes) * 2 * (2 * settle + 1) + dly + PULSE_MS * dly;
}

double counted_pace(Port& port)
{
    const std::int64_t settle = settle_count(port);
    const std::int64_t nominal = nominal_ns(port, settle);
    if (nominal <= 0)
        return 1;
    // Each pair makes two waits of the nominal length, hence the 2; at least two pairs are timed
    // however slow the port.
    const std::int64_t pairs = std::max<std::int64_t>(2, kPaceSampleNs / (2 * nominal));
    std::vector<double> paces;
    set_input_mode(port);
    for (std::int64_t i = 0; i < pairs; ++i) {
        const std::int64_t start = port.clock.fine_ns();
        clocked_wait(port, settle, [&] {
            in_data(port);
            return false;
        });
        clocked_wait(port, settle, [&] {
            out_ctrl(port, CTRL_INPUT);
            return false;
        });
        paces.push_back(static_cast<double>(port.clock.fine_ns() - start) / static_cast<double>(2 * nominal));
    }
    // Undoes the input mode set for the sample.
    set_output_mode(port);
    // The median: one time slice lost in the sample says nothing of the block.
    std::nth_element(paces.begin(), paces.begin() + static_cast<std::ptrdiff_t>(paces.size() / 2), paces.end());
    return std::max(paces[paces.size() / 2], 1.0);
}

std::uint64_t paced_block_cost(const Port& port, std::uint32_t bytes, double pace)
{
    const auto dly = static_cast<std::uint64_t>(port.dly > 0 ? port.dly : 0);
    const std::uint64_t pulse = PULSE_MS * dly;
    // The pulse is taken out before scaling and added back as it was, since the pace applies only
    // to the counted waits.
    const auto counted = static_cast<double>(block_cost(port, bytes) - pulse);
    return static_cast<std::uint64_t>(counted * pace) + pulse;
}

std::string about(std::uint64_t write_times, std::int32_t dly)
{
    const std::uint64_t ms = dly > 0 ? write_times / static_cast<std::uint64_t>(dly) : 0;
    if (ms < 500)
        return "under 0.5 s";
    // From 9950 ms on, tenths would round to "10.0", so whole seconds take over; 9949 still gives
    // "about 9.9 s".
    if (ms < 9950) {
        const std::uint64_t tenths = (ms + 50) / 100;
        return "about " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return "about " + std::to_string((ms + 500) / 1000) + " s";
}

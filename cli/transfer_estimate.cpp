// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include <algorithm>

#include "link/download_feed.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "link/wire.h"

namespace {
constexpr int kCR = 0x0D;

// The write times of one character, as send_char plays it from a file.
std::uint64_t char_cost(int ch, FileKind kind, int& fast_countdown, std::int32_t dly)
{
    const CharTiming t = char_timing(wire_code(ch), kind, dly > 0 ? dly : 0, fast_countdown);
    return 1 + static_cast<std::uint64_t>(t.char_dly) * (1 + static_cast<std::uint64_t>(t.hold_units));
}
}  // namespace

FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line)
{
    FeedCost cost;
    FeedState state;  // the variables' values do not change the cost: each gives two digits
    std::uint64_t taken = 0;
    FileSource source(file, taken);
    int last = kCR;
    for (Fed fed = feed_next(state, kind, source); fed.step == FeedStep::Char;
         fed = feed_next(state, kind, source)) {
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
    const std::int64_t count = port.dly / 3;
    if (count <= 0)
        return 1;
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const std::int64_t start = port.clock.fine_ns();
        for (std::int64_t i = 0; i < count; i += 2) {
            in_data(port);
            out_ctrl(port, CTRL_IDLE);
        }
        const double pace = static_cast<double>(port.clock.fine_ns() - start) /
                            static_cast<double>(count * 1'000'000 / port.dly);
        best = run == 0 ? pace : std::min(best, pace);
    }
    return std::max(best, 1.0);
}

std::uint64_t paced_block_cost(const Port& port, std::uint32_t bytes, double pace)
{
    const auto dly = static_cast<std::uint64_t>(port.dly > 0 ? port.dly : 0);
    const std::uint64_t pulse = PULSE_MS * dly;
    const auto counted = static_cast<double>(block_cost(port, bytes) - pulse);
    return static_cast<std::uint64_t>(counted * pace) + pulse;
}

std::string about(std::uint64_t write_times, std::int32_t dly)
{
    const std::uint64_t ms = dly > 0 ? write_times / static_cast<std::uint64_t>(dly) : 0;
    if (ms < 500)
        return "under 0.5 s";
    if (ms < 9950) {
        const std::uint64_t tenths = (ms + 50) / 100;
        return "about " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return "about " + std::to_string((ms + 500) / 1000) + " s";
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include <algorithm>
#include <vector>

#include "link/port_setup.h"
#include "link/receiver.h"
#include "link/timed_wait.h"

namespace {
constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;

// The write times of one character, as send_char plays it from a file.
std::uint64_t char_cost(int ch, FileKind kind, int& fast_countdown, std::int32_t dly)
{
    const int c = ch & 0x7F;
    std::uint64_t char_dly = dly > 0 ? static_cast<std::uint64_t>(dly) : 0;
    if (fast_countdown != 0) {
        if (fast_countdown <= 1)
            char_dly = 10;
        else
            --fast_countdown;
    }
    const std::uint64_t hold = c == kCR ? (kind == KIND_BAS ? 390 : 195) : 17;
    return 1 + char_dly * (1 + hold);
}
}  // namespace

FeedCost feed_cost(std::FILE* file, FileKind kind, int fast_countdown, std::int32_t dly, bool end_line)
{
    FeedCost cost;
    int last = kCR;
    const bool tur = kind == KIND_TUR;
    auto next = [&] { return std::fgetc(file); };
    for (;;) {
        int c = next();
        if (c == kCR)
            c = next();
        if (c == EOF || c == 0)
            break;
        if (c == kLF)
            c = kCR;
        int sent = 1;
        if (kind == KIND_APL && c == '$') {
            next();  // the variable: its value goes out as two hex digits
            c = '0';
            sent = 2;
        }
        if (tur && c == 'T') {
            fast_countdown = 10;
            continue;
        }
        if (c == 'X')
            fast_countdown = 0;
        for (int i = 0; i < sent; ++i)
            cost.write_times += char_cost(c, kind, fast_countdown, dly);
        cost.lines += (c & 0x7F) == kCR;
        last = c & 0x7F;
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
    return static_cast<std::uint64_t>(bytes) * 2 * (2 * settle + 1) + dly + 40 * dly;
}

double counted_pace(Port& port)
{
    const std::int64_t settle = settle_count(port);
    const std::int64_t nominal = nominal_ns(port, settle);
    if (nominal <= 0)
        return 1;
    const std::int64_t pairs = std::max<std::int64_t>(2, kPaceSampleNs / (2 * nominal));
    std::vector<double> paces;
    set_input_mode(port);
    for (std::int64_t i = 0; i < pairs; ++i) {
        const std::int64_t start = port.clock.fine_ns();
        clocked_wait(port, settle, [&] { in_data(port); return false; });
        clocked_wait(port, settle, [&] { out_ctrl(port, CTRL_INPUT); return false; });
        paces.push_back(static_cast<double>(port.clock.fine_ns() - start) / static_cast<double>(2 * nominal));
    }
    set_output_mode(port);
    // The median: one time slice lost in the sample says nothing of the block.
    std::nth_element(paces.begin(), paces.begin() + static_cast<std::ptrdiff_t>(paces.size() / 2), paces.end());
    return std::max(paces[paces.size() / 2], 1.0);
}

std::uint64_t paced_block_cost(const Port& port, std::uint32_t bytes, double pace)
{
    const auto dly = static_cast<std::uint64_t>(port.dly > 0 ? port.dly : 0);
    const std::uint64_t pulse = 40 * dly;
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

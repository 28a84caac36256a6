// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/transfer_estimate.h"

#include "link/receiver.h"

namespace {
constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;

// The writes of one character, as send_char plays it from a file.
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
            cost.writes += char_cost(c, kind, fast_countdown, dly);
        cost.lines += (c & 0x7F) == kCR;
        last = c & 0x7F;
    }
    if (end_line && last != kCR) {
        cost.writes += char_cost(kCR, kind, fast_countdown, dly);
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

std::string about(std::uint64_t writes, std::int32_t dly)
{
    const std::uint64_t ms = dly > 0 ? writes / static_cast<std::uint64_t>(dly) : 0;
    if (ms < 500)
        return "under 1 s";
    return "about " + std::to_string((ms + 500) / 1000) + " s";
}

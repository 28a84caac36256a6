// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/real_waits.h"

#include <time.h>

#include <algorithm>

#include "link/control_lines.h"
#include "link/receiver.h"
#include "link/wire.h"

namespace {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

enum Kind { STROBE_OR_HOLD, CONTROL_PULSE, NIBBLE_SETTLE, NIBBLE_ACK, NIBBLE_END };

struct WaitCase {
    const char* name;
    Kind kind;
    Hold hold;
    int runs;
    bool is_short;
    bool is_strobe;
};

constexpr int kPhaseHighLines = 0x15;  // phase 01, nibble 5
constexpr std::uint8_t kAfterLowNibble = 0xE0;

// One wait, done by the program's own code.
void program_wait(Port& port, const WaitCase& w)
{
    switch (w.kind) {
    case STROBE_OR_HOLD: port.lines->drive_data(0x41, w.hold); break;
    case CONTROL_PULSE: f1_pulse(port); break;
    case NIBBLE_SETTLE:
    case NIBBLE_END: (void)get_nibble(port, kAfterLowNibble); break;
    case NIBBLE_ACK: ack_nibble(port); break;
    }
}

// A clock on which every wait's time is already up when its count is done:
// the program's own waits then run as count-only loops.
class TimeUpClock : public Clock {
public:
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override { return now_ += 1'000'000'000'000; }
    void sleep_until_ns(std::int64_t deadline) override { now_ = std::max(now_, deadline); }

private:
    std::int64_t now_ = 0;
};

void sleep_for(std::int64_t ns)
{
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

std::vector<WaitCase> wait_cases()
{
    return {
        {"strobe 1 ms", STROBE_OR_HOLD, Hold{CHAR_DLY}, 1000, true, true},
        {"hold 17 ms", STROBE_OR_HOLD, Hold{CHAR_DLY, HOLD_CHAR}, 120, false, true},
        {"CR hold 195 ms", STROBE_OR_HOLD, Hold{CHAR_DLY, HOLD_CR}, 12, false, false},
        {"BAS CR hold 390 ms", STROBE_OR_HOLD, Hold{CHAR_DLY, HOLD_CR_BAS}, 8, false, false},
        {"pulse 40 ms", CONTROL_PULSE, Hold{PULSE}, 50, false, false},
        {"nibble settle", NIBBLE_SETTLE, Hold{SETTLE}, 3000, true, false},
        {"nibble acknowledge", NIBBLE_ACK, Hold{SETTLE}, 3000, true, false},
        {"nibble time-out", NIBBLE_END, Hold{NIBBLE_TIMEOUT}, 1000, true, false},
    };
}

bool wanted(const WaitPlan& plan, const WaitCase& w)
{
    switch (plan.set) {
    case WAITS_SHORT: return w.is_short;
    case WAITS_STROBE: return w.is_strobe;
    default: return true;
    }
}

// The receiver's waits: clocked, and with the data lines released.
bool receiving(const WaitCase& w) { return w.kind == NIBBLE_SETTLE || w.kind == NIBBLE_ACK || w.kind == NIBBLE_END; }

}  // namespace

const char* pacer_name(int pacer)
{
    switch (pacer) {
    case PACER_FLOOR: return "lpterm (count + clock floor)";
    case PACER_COUNT_ONLY: return "count only";
    default: return "nanosleep";
    }
}

std::vector<WaitResult> measure_waits(BenchPort& timed, const WaitPlan& plan, const HoldLines& hold_lines)
{
    TimeUpClock time_up;
    BenchPort untimed(timed.lines.registers(), time_up);
    untimed.set_dly(timed.port.dly);
    const WaitCase warm_up{"warm-up", STROBE_OR_HOLD, Hold{CHAR_DLY}, 1, true, true};

    std::vector<WaitResult> results;
    for (const WaitCase& w : wait_cases()) {
        if (!wanted(plan, w))
            continue;
        const int runs = std::max(3, w.runs / plan.runs_divisor);
        const int blocks = std::min(runs, 10);
        const auto nominal = static_cast<double>(w.hold.total().count());

        std::vector<double> samples[PACER_COUNT];
        for (int block = 0; block < blocks; ++block) {
            const int in_block = runs * (block + 1) / blocks - runs * block / blocks;
            for (int pacer = 0; pacer < PACER_COUNT; ++pacer) {
                if (!plan.pacers[pacer] || (pacer == PACER_COUNT_ONLY && receiving(w)))
                    continue;
                Port& port = pacer == PACER_COUNT_ONLY ? untimed.port : timed.port;
                program_wait(untimed.port, warm_up);
                if (receiving(w))
                    set_input_mode(port);
                if (w.kind == NIBBLE_SETTLE)
                    hold_lines(kPhaseHighLines);
                for (int run = 0; run < in_block; ++run) {
                    const std::int64_t t0 = now_ns();
                    if (pacer == PACER_SLEEP)
                        sleep_for(static_cast<std::int64_t>(nominal));
                    else
                        program_wait(port, w);
                    const std::int64_t t1 = now_ns();
                    samples[pacer].push_back(static_cast<double>(t1 - t0) / nominal);
                }
                hold_lines(-1);
                if (receiving(w))
                    set_output_mode(port);
            }
        }

        const bool clocked = receiving(w);
        WaitResult r;
        r.name = w.name;
        r.nominal_ms = nominal / 1e6;
        r.count = clocked ? kLeastAccesses : accesses_in(timed.lines.waits(), w.hold.total());
        r.clocked = clocked;
        r.runs = runs;
        for (int pacer = 0; pacer < PACER_COUNT; ++pacer) {
            r.measured[pacer] = plan.pacers[pacer] && !(pacer == PACER_COUNT_ONLY && clocked);
            r.ratio[pacer] = summarize(std::move(samples[pacer]));
        }
        results.push_back(std::move(r));
    }
    return results;
}

#include "bench/real_waits.h"

#include <time.h>

#include <algorithm>

#include "link/port_setup.h"
#include "link/timed_wait.h"

namespace {

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

enum Access { WRITE_DATA, PULSE_CTRL, SETTLE_READ, TIMEOUT_POLL };

struct WaitCase {
    const char* name;
    Access access;
    std::int64_t count;
    int runs;
    bool is_short;
    bool is_strobe;
};

// What the device sees as phase 01 while the lines are released: never, since
// undriven lines read 0xFF. A poll therefore runs its full count.
bool phase_seen(Port& port) { return (in_data(port) & 0x30) == 0x10; }

void timed_wait(Port& port, const WaitCase& w)
{
    switch (w.access) {
    case WRITE_DATA: hold_data(port, w.count, 0x41); break;
    case PULSE_CTRL: ctrl_pulse(port, CTRL_IDLE, CTRL_F1); break;
    case SETTLE_READ: {
        std::uint8_t v = 0;
        counted_wait(port, w.count, [&] { v = in_data(port); return false; });
        break;
    }
    case TIMEOUT_POLL: counted_wait(port, w.count, [&] { return phase_seen(port); }); break;
    }
}

// A clock on which every wait's time is already up when its count is done:
// the program's own waits then run as count-only loops.
class TimeUpClock : public Clock {
public:
    std::int64_t millis() override { return now_ / 1'000'000; }
    std::int64_t fine_ns() override { return now_ += 1'000'000'000'000; }

private:
    std::int64_t now_ = 0;
};

void sleep_for(std::int64_t ns)
{
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

std::vector<WaitCase> wait_cases(std::int32_t dly)
{
    const std::int64_t d = dly;
    return {
        {"strobe 1 ms", WRITE_DATA, d, 1000, true, true},
        {"hold 17 ms", WRITE_DATA, 17 * d, 120, false, true},
        {"CR hold 195 ms", WRITE_DATA, 195 * d, 12, false, false},
        {"BAS CR hold 390 ms", WRITE_DATA, 390 * d, 8, false, false},
        {"pulse 40 ms", PULSE_CTRL, 40 * d, 50, false, false},
        {"nibble settle", SETTLE_READ, settle_count(dly), 3000, true, false},
        {"nibble time-out", TIMEOUT_POLL, d, 1000, true, false},
    };
}

}  // namespace

const char* pacer_name(int pacer)
{
    switch (pacer) {
    case PACER_FLOOR: return "lpterm (count + clock floor)";
    case PACER_COUNT_ONLY: return "count only";
    default: return "nanosleep";
    }
}

std::int64_t settle_count(std::int32_t dly)
{
    return std::max<std::int64_t>(2 * static_cast<std::int64_t>(dly) / 12 + 1, 50);
}

std::vector<WaitResult> measure_waits(Port& port, const WaitPlan& plan)
{
    TimeUpClock time_up;
    Port untimed{port.io, time_up, port.port_base, port.dly};
    const WaitCase warm_up{"warm-up", WRITE_DATA, port.dly, 1, true, true};

    std::vector<WaitResult> results;
    for (const WaitCase& w : wait_cases(port.dly)) {
        if ((plan.set == WAITS_SHORT && !w.is_short) || (plan.set == WAITS_STROBE && !w.is_strobe))
            continue;
        const int runs = std::max(3, w.runs / plan.runs_divisor);
        const int blocks = std::min(runs, 10);
        const double nominal = static_cast<double>(w.count) * 1e6 / port.dly;  // ns
        const bool input = w.access == SETTLE_READ || w.access == TIMEOUT_POLL;

        std::vector<double> samples[PACER_COUNT];
        for (int block = 0; block < blocks; ++block) {
            const int in_block = runs * (block + 1) / blocks - runs * block / blocks;
            for (int pacer = 0; pacer < PACER_COUNT; ++pacer) {
                if (!plan.pacers[pacer])
                    continue;
                timed_wait(untimed, warm_up);
                if (input)
                    set_input_mode(port);
                for (int run = 0; run < in_block; ++run) {
                    const std::int64_t t0 = now_ns();
                    if (pacer == PACER_FLOOR)
                        timed_wait(port, w);
                    else if (pacer == PACER_COUNT_ONLY)
                        timed_wait(untimed, w);
                    else
                        sleep_for(static_cast<std::int64_t>(nominal));
                    const std::int64_t t1 = now_ns();
                    samples[pacer].push_back(static_cast<double>(t1 - t0) / nominal);
                }
                if (input)
                    set_output_mode(port);
            }
        }

        WaitResult r{w.name, nominal / 1e6, w.count, runs, {}, {}};
        for (int pacer = 0; pacer < PACER_COUNT; ++pacer) {
            r.measured[pacer] = plan.pacers[pacer];
            r.ratio[pacer] = summarize(std::move(samples[pacer]));
        }
        results.push_back(std::move(r));
    }
    return results;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/monotonic_clock.h"

#include <cerrno>
#include <ctime>

namespace {
std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

std::int64_t MonotonicClock::millis() { return now_ns() / 1'000'000; }
std::int64_t MonotonicClock::fine_ns() { return now_ns(); }

void MonotonicClock::sleep_ms(std::int64_t ms)
{
    const std::int64_t until = now_ns() + ms * 1'000'000;
    timespec ts{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/monotonic_clock.h"

#include <sys/prctl.h>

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

MonotonicClock::MonotonicClock() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

std::int64_t MonotonicClock::millis() { return now_ns() / 1'000'000; }
std::int64_t MonotonicClock::fine_ns() { return now_ns(); }

void MonotonicClock::sleep_until_ns(std::int64_t deadline)
{
    const timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

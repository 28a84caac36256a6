#include "platform/monotonic_clock.h"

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

// SPDX-License-Identifier: GPL-2.0-or-later
// A clock for fast runs of the simulated device: time is the port's access
// count at `dly` accesses per millisecond, so a small dly gives short waits
// that still come out exact (every counted wait ends one access after its
// count, as its time counts from its first access).
// Each reading also moves the clock on by a nanosecond, so a loop that
// waits for the clock without touching the port ends too. A sleep jumps to
// its deadline at once.
//
// P is any port with an accesses() count (SimPort, or a fuzzer's own).
#pragma once
#include <cstdint>

#include "platform/clock.h"

template <typename P>
class PacedClock : public Clock {
public:
    // dly should divide 1,000,000, so that waits are exact.
    PacedClock(const P& port, std::int32_t dly) : port_(port), ns_per_access_(1'000'000 / (dly > 0 ? dly : 1)) {}

    std::int64_t millis() override { return fine_ns() / 1'000'000; }
    std::int64_t fine_ns() override { return port_.accesses() * ns_per_access_ + ++reads_ + slept_ns_; }
    void sleep_until_ns(std::int64_t deadline) override
    {
        const std::int64_t now = port_.accesses() * ns_per_access_ + reads_ + slept_ns_;
        if (deadline > now)
            slept_ns_ += deadline - now;
    }

private:
    const P& port_;
    std::int64_t ns_per_access_;
    std::int64_t reads_ = 0;
    std::int64_t slept_ns_ = 0;
};

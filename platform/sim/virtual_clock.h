// SPDX-License-Identifier: GPL-2.0-or-later
// Time for tests: one microsecond passes on every port access (the simulated
// port advances it) and on every reading of the clock, so calibration and
// every wait are deterministic. A sleep jumps to its deadline at once.
#pragma once
#include "platform/clock.h"

class VirtualClock : public Clock {
public:
    std::int64_t millis() override { return ++us_ / 1000; }
    std::int64_t fine_ns() override { return ++us_ * 1000; }
    void sleep_until_ns(std::int64_t deadline) override
    {
        const std::int64_t until_us = (deadline + 999) / 1000;
        if (until_us > us_)
            us_ = until_us;
    }
    void advance_us(std::int64_t us) { us_ += us; }
    std::int64_t now_us() const { return us_; }

private:
    std::int64_t us_ = 0;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock: CLOCK_MONOTONIC.
#pragma once
#include "platform/clock.h"

class MonotonicClock : public Clock {
public:
    std::int64_t millis() override;
    std::int64_t fine_ns() override;
    void sleep_ms(std::int64_t ms) override;
};

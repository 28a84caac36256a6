// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock: CLOCK_MONOTONIC. Constructing it sets the thread's timer
// slack to 1 ns, so that a sleep wakes as close to its deadline as the
// kernel can manage.
#pragma once
#include "platform/clock.h"

class MonotonicClock : public Clock {
public:
    MonotonicClock();
    std::int64_t millis() override;
    std::int64_t fine_ns() override;
    // Sleeps on the absolute deadline; a signal does not end it early.
    void sleep_until_ns(std::int64_t deadline) override;
};

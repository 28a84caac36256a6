// SPDX-License-Identifier: GPL-2.0-or-later
// Monotonic time. millis() drives the calibration; fine_ns() gives every
// wait its length. Only differences of readings are used.
// sleep_until_ns() sleeps until fine_ns() reaches an absolute deadline; it
// may wake late, and a test clock may wake early: callers that must not be
// short check fine_ns() after it. sleep_ms() is the one wait that does not
// touch the port (the command line's --wait). The real clock sleeps,
// virtual clocks jump to the deadline.
#pragma once
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t millis() = 0;
    virtual std::int64_t fine_ns() = 0;
    virtual void sleep_until_ns(std::int64_t deadline) = 0;
    void sleep_ms(std::int64_t ms) { sleep_until_ns(fine_ns() + ms * 1'000'000); }
};

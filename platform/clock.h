// SPDX-License-Identifier: GPL-2.0-or-later
// Monotonic time. millis() drives the calibration; fine_ns() gives every
// counted wait its minimum length. Only differences of readings are used.
// sleep_ms() is the one wait that does not touch the port (the command
// line's --wait); the real clock sleeps, virtual clocks just move on.
#pragma once
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t millis() = 0;
    virtual std::int64_t fine_ns() = 0;
    // By default: until fine_ns() has moved on by ms milliseconds.
    virtual void sleep_ms(std::int64_t ms)
    {
        const std::int64_t start = fine_ns();
        while (fine_ns() - start < ms * 1'000'000) {
        }
    }
};

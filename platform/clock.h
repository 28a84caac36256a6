// Monotonic time. millis() drives the calibration; fine_ns() gives every
// counted wait its minimum length. Only differences of readings are used.
#pragma once
#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t millis() = 0;
    virtual std::int64_t fine_ns() = 0;
};

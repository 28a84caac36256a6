// The one primitive behind every delay. A wait of `count` accesses performs
// all of them and then goes on, in small groups, until count / dly
// milliseconds have passed on the fine clock: a calibration taken on a busy
// host can come out low, and a short strobe loses characters at the device.
// The clock is read only at the start, after the count and between groups,
// so it does not change the pace of the accesses.
//
// `access` performs one port access and returns true to end the wait early
// (a poll that saw what it waited for); counted_wait then returns true.
#pragma once
#include <cstdint>

#include "link/port.h"

constexpr int kWaitGroup = 16;  // accesses between clock checks once the count is done

inline std::int64_t nominal_ns(const Port& port, std::int64_t count)
{
    return port.dly > 0 ? count * 1'000'000 / port.dly : 0;
}

template <typename Access>
bool counted_wait(Port& port, std::int64_t count, Access&& access)
{
    if (count <= 0)
        return false;
    const std::int64_t start = port.clock.fine_ns();
    for (std::int64_t i = 0; i < count; ++i)
        if (access())
            return true;
    const std::int64_t nominal = nominal_ns(port, count);
    while (port.clock.fine_ns() - start < nominal)
        for (int i = 0; i < kWaitGroup; ++i)
            if (access())
                return true;
    return false;
}

// Holds the data lines at `value` for `count` writes.
inline void hold_data(Port& port, std::int64_t count, std::uint8_t value)
{
    counted_wait(port, count, [&] { out_data(port, value); return false; });
}

// Holds the control lines at `value` for `count` writes.
inline void hold_ctrl(Port& port, std::int64_t count, std::uint8_t value)
{
    counted_wait(port, count, [&] { out_ctrl(port, value); return false; });
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The one primitive behind every delay. A wait of `count` accesses performs
// all of them and then goes on, in small groups, until count / dly
// milliseconds have passed on the fine clock: a calibration taken on a busy
// host can come out low, and a short strobe loses characters at the device.
// The clock is read only at the start, after the count and between groups.
// A group is sized by time, not by number: about dly / kGroupsPerMs
// accesses, at least one. A clock check costs a few tens of nanoseconds, so
// on a fast port and a slow one alike the checks take only a few per cent of
// the pace, and the wait ends within one group of its nominal length.
//
// `access` performs one port access and returns true to end the wait early
// (a poll that saw what it waited for); counted_wait then returns true.
#pragma once
#include <cstdint>

#include "link/port.h"

constexpr std::int64_t kGroupsPerMs = 4000;  // clock checks per millisecond once the count is done

// Accesses between clock checks once the count is done.
inline std::int64_t wait_group(const Port& port)
{
    const std::int64_t group = port.dly / kGroupsPerMs;
    return group > 1 ? group : 1;
}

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
    const std::int64_t group = wait_group(port);
    while (port.clock.fine_ns() - start < nominal)
        for (std::int64_t i = 0; i < group; ++i)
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

// SPDX-License-Identifier: GPL-2.0-or-later
// The one primitive behind every delay, in three forms.
//
// counted_wait: `count` accesses, then on in small groups until count / dly
// milliseconds have passed on the fine clock since the first (a calibration taken on a busy
// host can come out low, and a short strobe loses characters at the
// device). The clock is read only at the start, after the count and between
// groups. A group is sized by time, not by number: about dly / kGroupsPerMs
// accesses, at least one, so the checks take only a few per cent of the pace
// and the wait ends within one group of its nominal length.
//
// clocked_wait: the same, but the count is not a floor: it ends when
// count / dly ms have passed, after kLeastAccesses at the least. The
// receiver's waits (the poll's time-out, the settle, the acknowledge) are
// clocked: their reads and control writes run slower than the data writes
// that dly counts, so their counts would last far longer than their time.
// In both, `access` returns true to end the wait early (a poll that saw
// what it waited for), and the wait then returns true.
//
// hold_lines: a wait that only holds the lines ends on the clock, at its
// nominal time count / dly ms. One at least twice the sleep margin long
// writes its value, sleeps until the margin before its end, and finishes as
// the counted wait does (after kLeastAccesses accesses at the least):
// accesses in groups, the clock checked between them,
// the lines held at one value from the first access to the last. A sleep
// that wakes later than the margin allowed grows the margin; one that wakes
// early (a signal) only makes the finish longer. Shorter holds, and every
// hold while the margin is 0, are counted waits. Outside the real-time
// class a hold wakes kMaxOrdinaryMarginNs before its end at the most, however
// far the margin grew. While the port has a
// real-time class, a hold that sleeps runs under it from its sleep to its
// last access, and only then: no busy wait but a hold's finish runs there.
#pragma once
#include <algorithm>
#include <cstdint>

#include "link/port.h"

constexpr std::int64_t kGroupsPerMs = 4000;  // clock checks per millisecond once the count is done
// Accesses a clocked wait, and a hold after its sleep, make at the least,
// even when the clock says the time is already over: a device that samples
// the lines on the PC's accesses (the simulated one takes a strobe of fewer
// than 5 for a glitch) still sees the level, and a poll looks more than once.
constexpr std::int64_t kLeastAccesses = 8;
constexpr std::int64_t kMinSleepMarginNs = 20'000;  // the margin is never below this
// nor grown above this: a longer margin buys nothing against a scheduler
// that wakes a thread milliseconds late, and costs its spin on every hold
constexpr std::int64_t kMaxSleepMarginNs = 250'000;
// The margin a hold wakes by outside the real-time class, at most: an
// ordinary thread that spins after its wake is taken for a CPU-bound one,
// and on a machine whose every CPU is busy the scheduler preempts it in the
// spin and gives every other thread its time slice first (tens of
// milliseconds). Kept this short, a hold is a sleeper that wakes on time as
// often as the machine lets one.
constexpr std::int64_t kMaxOrdinaryMarginNs = 50'000;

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

// Both forms: `least` accesses, then groups until the nominal time has
// passed since the first.
template <typename Access>
bool timed_wait(Port& port, std::int64_t count, std::int64_t least, Access&& access)
{
    if (count <= 0)
        return false;
    // The time counts from the first access: a hold lasts from there on,
    // whatever delayed the thread before it.
    if (access())
        return true;
    const std::int64_t start = port.clock.fine_ns();
    for (std::int64_t i = 1; i < least; ++i)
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

template <typename Access>
bool counted_wait(Port& port, std::int64_t count, Access&& access)
{
    return timed_wait(port, count, count, access);
}

template <typename Access>
bool clocked_wait(Port& port, std::int64_t count, Access&& access)
{
    return timed_wait(port, count, std::min(count, kLeastAccesses), access);
}

// Holds of this nominal length or more sleep; 0: none does.
inline std::int64_t sleep_threshold_ns(const Port& port) { return 2 * port.sleep_margin_ns; }

inline bool hold_sleeps(const Port& port, std::int64_t nominal)
{
    return port.sleep_margin_ns > 0 && nominal >= sleep_threshold_ns(port);
}

// The margin after a sleep that woke `overshoot` ns after it was asked to:
// once later than the margin allowed, half as much again as that overshoot,
// but at most double the margin, so that one wake delayed by a busy machine
// does not turn every later hold into a long spin, while a clock that keeps
// waking late is caught up with within a few holds.
inline std::int64_t grown_margin(std::int64_t margin, std::int64_t overshoot)
{
    if (overshoot <= margin)
        return margin;
    return std::min({kMaxSleepMarginNs, 2 * margin, overshoot + overshoot / 2});
}

template <typename Access>
void hold_lines(Port& port, std::int64_t count, Access&& access)
{
    const std::int64_t nominal = nominal_ns(port, count);
    if (count <= 0 || !hold_sleeps(port, nominal)) {
        counted_wait(port, count, access);
        return;
    }
    access();  // the deadline counts from here: the lines hold from the first access to the last
    const std::int64_t deadline = port.clock.fine_ns() + nominal;
    const bool realtime = port.realtime != nullptr && port.realtime->enter();
    const std::int64_t margin = realtime ? port.sleep_margin_ns : std::min(port.sleep_margin_ns, kMaxOrdinaryMarginNs);
    const std::int64_t wake_at = deadline - margin;
    port.clock.sleep_until_ns(wake_at);
    port.sleep_margin_ns = grown_margin(port.sleep_margin_ns, port.clock.fine_ns() - wake_at);
    for (std::int64_t i = 0; i < kLeastAccesses; ++i)
        access();
    const std::int64_t group = wait_group(port);
    while (port.clock.fine_ns() < deadline)
        for (std::int64_t i = 0; i < group; ++i)
            access();
    if (realtime)
        port.realtime->leave();
}

// Holds the data lines at `value` for `count` writes' time.
inline void hold_data(Port& port, std::int64_t count, std::uint8_t value)
{
    hold_lines(port, count, [&] {
        out_data(port, value);
        return false;
    });
}

// Holds the control lines at `value` for `count` writes' time.
inline void hold_ctrl(Port& port, std::int64_t count, std::uint8_t value)
{
    hold_lines(port, count, [&] {
        out_ctrl(port, value);
        return false;
    });
}

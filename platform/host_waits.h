// SPDX-License-Identifier: GPL-2.0-or-later
// The one primitive behind every wait of a port that the host times itself
// (each change of the lines is one access to a register), and the hold that
// sleeps on top of it. Every wait has a nominal time, and a count of
// accesses derived from it at dly, the data writes of a millisecond that
// start-up measured.
//
// timed_wait: `least` accesses, then on in small groups until the nominal
// time has passed on the fine clock since the first. The clock is read only
// at the start, after the least and between groups. A group is sized by
// time, not by number: about dly / kGroupsPerMs accesses, at least one, so
// the checks take only a few per cent of the pace and the wait ends within
// one group of its nominal length. `access` returns true to end the wait
// early (a poll that saw what it waited for), and the wait then returns
// true. The caller chooses the least (platform/register_lines.h):
//   counted: the full count at dly is a floor (a calibration taken on a
//            busy host can come out low, and a short strobe loses
//            characters at the device);
//   clocked: the count is not a floor, the wait ends at its nominal time
//            after kLeastAccesses at the least. The waits whose accesses
//            are reads or control writes (the poll and its time-out, and
//            the settle and the acknowledge when they do not sleep) are
//            clocked: those run at another pace than the data writes that
//            dly counts, so their counts would last longer than their time.
//
// hold_lines: a wait that only holds the lines ends on the clock, at its
// nominal time. One at least twice as long as the margin it wakes by makes
// its first access, sleeps until that margin before its end, and finishes
// as timed_wait does (after kLeastAccesses accesses at the least): accesses
// in groups, the clock checked between them, the lines held at one value
// from the first access to the last. Shorter holds, and every hold while
// the margin is 0, are busy waits (counted or clocked, as asked).
// Outside the real-time class a hold wakes kMaxOrdinaryMarginNs before its
// end at the most, however far the margin grew. While there is a real-time
// class, a hold of kRealtimeHoldNs or more runs under it from its sleep to
// kLeaveAheadNs before its end, and only then: no busy wait but a hold's
// finish runs there. A class refused once is not asked again.
//
// The margin follows the machine's wakes: one later than the margin allowed
// grows it, a run of prompt ones shrinks it again (adapted_margin). A wake
// earlier than asked (a signal) only makes the finish longer.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"
#include "platform/realtime_class.h"

// The waits of a port whose lines change only when the host accesses them:
// dly, the sleep margin and the real-time class.
struct HostWaits {
    Clock& clock;
    std::int32_t dly = 0;
    // How long before its end a long hold wakes from its sleep: the
    // machine's own sleep overshoot, measured at start-up and kept current
    // by every wake. 0: every wait is a busy loop (--busy-wait).
    std::int64_t sleep_margin_ns = 0;
    // The class a long hold that sleeps runs under, from its sleep to just
    // before its end; null: none (--no-realtime, a class refused, and every
    // test).
    RealtimeClass* realtime = nullptr;
};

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
inline std::int64_t wait_group(const HostWaits& w)
{
    const std::int64_t group = w.dly / kGroupsPerMs;
    return group > 1 ? group : 1;
}

// The data writes of `d` at dly, to the nearest; a wait of any length takes
// one at the least. None without a dly.
inline std::int64_t accesses_in(const HostWaits& w, std::chrono::nanoseconds d)
{
    if (w.dly <= 0 || d.count() <= 0)
        return 0;
    const std::int64_t n = (d.count() * w.dly + 500'000) / 1'000'000;
    return n > 1 ? n : 1;
}

// A wait: `least` accesses, then groups until `nominal` ns have passed
// since the first.
template <typename Access>
bool timed_wait(HostWaits& w, std::int64_t nominal, std::int64_t least, Access&& access)
{
    if (least <= 0)
        return false;
    // The time counts from the first access: a hold lasts from there on,
    // whatever delayed the thread before it.
    if (access())
        return true;
    const std::int64_t start = w.clock.fine_ns();
    for (std::int64_t i = 1; i < least; ++i)
        if (access())
            return true;
    const std::int64_t group = wait_group(w);
    while (w.clock.fine_ns() - start < nominal)
        for (std::int64_t i = 0; i < group; ++i)
            if (access())
                return true;
    return false;
}

// Holds at least this long sleep under the real-time class where there is
// one: twice the largest margin, so that they sleep whatever the margin. A
// shorter one (the receiver's settle and acknowledge, a fast-mode hold)
// sleeps in the ordinary class, waking by kMaxOrdinaryMarginNs at most.
// Under the class it would stop sleeping once the margin grew past half its
// length and from then on spin for good, as no wake would take the margin
// back, and a busy machine preempts such spins (an upload took 1.46 times
// its wire time on two busy CPUs); a sleeper of the ordinary class is woken
// promptly there.
constexpr std::int64_t kRealtimeHoldNs = 2 * kMaxSleepMarginNs;

// A hold under the class leaves it this long before its end: the two
// system calls of leaving (2 us here) then fall within the hold instead of
// lengthening it until the next change of the lines.
constexpr std::int64_t kLeaveAheadNs = 10'000;

inline bool realtime_hold(const HostWaits& w, std::int64_t nominal)
{
    return w.realtime != nullptr && nominal >= kRealtimeHoldNs;
}

// How long before its end a hold that sleeps wakes: the margin, or outside
// the real-time class at most kMaxOrdinaryMarginNs.
inline std::int64_t waking_margin(const HostWaits& w, bool realtime)
{
    return realtime ? w.sleep_margin_ns : std::min(w.sleep_margin_ns, kMaxOrdinaryMarginNs);
}

// Whether a hold sleeps: one at least twice the margin it wakes by, while
// there is a margin.
inline bool hold_sleeps(const HostWaits& w, std::int64_t nominal)
{
    return w.sleep_margin_ns > 0 && nominal >= 2 * waking_margin(w, realtime_hold(w, nominal));
}

// A wake within half the margin takes this part of it off.
constexpr std::int64_t kMarginShrink = 16;

// The margin after a sleep that woke `overshoot` ns after it was asked to.
// Once later than the margin allowed: half as much again as that overshoot,
// but at most double the margin, so that one wake delayed by a busy machine
// does not turn every later hold into a long spin, while a clock that keeps
// waking late is caught up with within a few holds. Within half the margin:
// a sixteenth less, down to kMinSleepMarginNs, so that a margin grown in a
// busy stretch comes back once wakes are prompt (and the holds that spin it
// cost less); it settles where about one wake in twenty is late.
inline std::int64_t adapted_margin(std::int64_t margin, std::int64_t overshoot)
{
    if (overshoot > margin)
        return std::min({kMaxSleepMarginNs, 2 * margin, overshoot + overshoot / 2});
    if (2 * overshoot > margin || margin <= kMinSleepMarginNs)
        return margin;
    return std::max(kMinSleepMarginNs, margin - margin / kMarginShrink);
}

// The real-time class for a hold's finish: entered, or refused (and then
// never asked again).
inline bool enter_realtime(HostWaits& w)
{
    if (w.realtime == nullptr)
        return false;
    if (w.realtime->enter())
        return true;
    w.realtime = nullptr;
    return false;
}

// Holds the lines for `nominal` ns by repeating `access`: a busy wait of
// `least` accesses at the least when the hold is too short to sleep.
template <typename Access>
void hold_lines(HostWaits& w, std::int64_t nominal, std::int64_t least, Access&& access)
{
    if (least <= 0 || !hold_sleeps(w, nominal)) {
        timed_wait(w, nominal, least, access);
        return;
    }
    access();  // the deadline counts from here: the lines hold from the first access to the last
    const std::int64_t deadline = w.clock.fine_ns() + nominal;
    const bool realtime = realtime_hold(w, nominal) && enter_realtime(w);
    const std::int64_t wake_at = deadline - waking_margin(w, realtime);
    w.clock.sleep_until_ns(wake_at);
    w.sleep_margin_ns = adapted_margin(w.sleep_margin_ns, w.clock.fine_ns() - wake_at);
    for (std::int64_t i = 0; i < kLeastAccesses; ++i)
        access();
    const std::int64_t group = wait_group(w);
    bool in_class = realtime;
    for (std::int64_t now = w.clock.fine_ns(); now < deadline; now = w.clock.fine_ns()) {
        if (in_class && deadline - now <= kLeaveAheadNs) {
            w.realtime->leave();
            in_class = false;
        }
        for (std::int64_t i = 0; i < group; ++i)
            access();
    }
    if (in_class)
        w.realtime->leave();
}

// Sets the sleep margin from the machine's own sleep overshoot over
// kMarginSleeps short sleeps, under the real-time class where there is one
// (the holds' wakes are that class's): the fourth-latest wake (the few
// latest on a busy machine are a scheduler's delays, not the timer's), and
// half as much again. Touches no port.
constexpr int kMarginSleeps = 32;
constexpr std::int64_t kMarginSleepNs = 100'000;
inline void measure_sleep_margin(HostWaits& w)
{
    std::array<std::int64_t, kMarginSleeps> late{};
    const bool realtime = enter_realtime(w);
    for (std::int64_t& l : late) {
        const std::int64_t until = w.clock.fine_ns() + kMarginSleepNs;
        w.clock.sleep_until_ns(until);
        l = w.clock.fine_ns() - until;
    }
    if (realtime)
        w.realtime->leave();
    std::sort(late.begin(), late.end());
    const std::int64_t typical = late[kMarginSleeps - 4];
    w.sleep_margin_ns = std::clamp(typical + typical / 2, kMinSleepMarginNs, kMaxSleepMarginNs);
}

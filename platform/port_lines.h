// SPDX-License-Identifier: GPL-2.0-or-later
// The port as the device sees it: eight data lines and four control lines.
//
// The PC drives the data lines with a byte, or releases them and reads what
// the device drives. The control lines (STROBE, AUTO-FEED, INIT, SELECT-IN)
// are levels at the connector: a set bit is a high pin, whatever a register
// below makes of it. Any change can be held: the lines then keep that level
// for the hold's time, at the least, timed by the backend on its own clock
// (a register port with accesses and sleeps on the host's clock, a USB
// bridge on the chip). await_data polls the released lines until they show a
// pattern or a time runs out, then lets them settle.
//
// A backend that loses the port (an access that fails, a bridge unplugged)
// says so in failure() and from then on does nothing: changes are dropped,
// the lines read 0xFF, and a wait for a pattern ends at once.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/error.h"
#include "platform/realtime_class.h"

using Nanos = std::chrono::nanoseconds;

// The control lines as levels: a set bit is a high pin.
constexpr std::uint8_t LINE_STROBE = 0x01;
constexpr std::uint8_t LINE_AUTO_FEED = 0x02;
constexpr std::uint8_t LINE_INIT = 0x04;
constexpr std::uint8_t LINE_SELECT_IN = 0x08;

// How long a change is held: `periods` times `period`. The period is the
// unit the backend counts in (a register port holds each period for its
// count of accesses); the default is no hold, the change alone.
struct Hold {
    Nanos period{0};
    std::int64_t periods = 1;

    Nanos total() const { return period * periods; }
    bool none() const { return period.count() <= 0 || periods <= 0; }
};

class PortLines {
public:
    virtual ~PortLines() = default;

    // The port is the one chosen: put it in the mode its lines need (a PC
    // port's ECR in byte mode). Nothing else reaches the device before it.
    virtual Error begin() = 0;

    // The PC drives the data lines with `value`, taking them back from the
    // device where they were released, and keeps them there for `hold`.
    virtual void drive_data(std::uint8_t value, Hold hold = {}) = 0;
    // Releases the data lines to the device.
    virtual void release_data() = 0;
    // What the data lines show now.
    virtual std::uint8_t read_data() = 0;
    // Sets the control lines to `levels` (LINE_* bits) and keeps them there
    // for `hold`.
    virtual void set_control(std::uint8_t levels, Hold hold = {}) = 0;

    // Reads the data lines until (value & mask) == want, for `timeout` at
    // the most; then goes on reading for `settle` and answers the last
    // value read. None: the time ran out first.
    virtual std::optional<std::uint8_t> await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout,
                                                   Nanos settle) = 0;

    // The pace start-up measured (or was given): data writes per
    // millisecond. A register port makes every hold of the data lines last
    // at least its count of writes at this pace; a backend that keeps time
    // on its own clock only reports it.
    virtual void set_pace(std::int32_t dly) = 0;
    // From now on long holds may sleep on the host's clock, each waking a
    // margin before its end that is measured here (a few milliseconds), and
    // with `realtime` run under that class from their sleep to their end.
    // Until then every wait on the host is a busy loop.
    virtual void allow_sleep(RealtimeClass* realtime) = 0;

    // Why the port was lost; no failure while it works.
    virtual Error failure() const = 0;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// A double of the port's lines for the link layer's tests, and the smallest
// backend there can be: the lines loop back.
//
// LoopbackLines is PortLines in virtual time, with no registers below: it
// keeps the levels it is given, and every hold, every change and every wait
// for a pattern moves its clock by exactly the time asked and is written
// down as one step (what changed, to what, for how long). While the PC
// drives them the data lines read back the PC's byte; released, they read
// what the far end set (`far_end`), or the values of `replies` in turn,
// one each time a wait for a pattern looks at them.
//
// LoopbackBackend is one row of a table (platform/port_backend.h) whose one
// port is such lines: the whole of what a backend adds is these two files
// and the row. docs/backends.md says so for real ones.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_backend.h"
#include "platform/port_lines.h"
#include "platform/sim/virtual_clock.h"

struct LineStep {
    enum Kind { Drive, Release, Control, Await, Read } kind;
    std::uint8_t value = 0;    // the data or control levels; Await: the value taken, 0 on a time-out
    std::int64_t ns = 0;       // how long it was held (Await: the whole wait)
    std::int64_t periods = 1;  // of a hold: how many periods it was asked as
    bool operator==(const LineStep&) const = default;
};

class LoopbackLines : public PortLines {
public:
    explicit LoopbackLines(VirtualClock& clock) : clock_(clock) {}

    Error begin() override
    {
        begun = true;
        return {};
    }
    void drive_data(std::uint8_t value, Hold hold = {}) override
    {
        data_ = value;
        released_ = false;
        step(LineStep::Drive, value, hold);
    }
    void release_data() override
    {
        released_ = true;
        step(LineStep::Release, 0, {});
    }
    std::uint8_t read_data() override
    {
        steps.push_back({LineStep::Read, lines(), 0, 1});
        return lines();
    }
    void set_control(std::uint8_t levels, Hold hold = {}) override
    {
        control = levels;
        step(LineStep::Control, levels, hold);
    }
    std::optional<std::uint8_t> await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout, Nanos settle) override
    {
        std::uint8_t seen = lines();
        if (released_ && !replies.empty()) {
            seen = replies.front();
            replies.pop_front();
        }
        const bool match = (seen & mask) == want;
        const Nanos took = match ? settle : timeout;
        clock_.advance_us(took.count() / 1000);
        steps.push_back({LineStep::Await, match ? seen : std::uint8_t{0}, took.count(), 1});
        if (!match)
            return std::nullopt;
        return seen;
    }
    void set_pace(std::int32_t d) override { dly = d; }
    void allow_sleep(RealtimeClass* /*realtime*/) override { sleeps = true; }
    Error failure() const override { return lost; }

    std::uint8_t lines() const { return released_ ? far_end : data_; }
    bool released() const { return released_; }

    std::vector<LineStep> steps;
    std::deque<std::uint8_t> replies;
    std::uint8_t far_end = 0xFF;  // nobody drives
    std::uint8_t control = 0;
    std::int32_t dly = 0;
    bool begun = false;
    bool sleeps = false;
    Error lost;

private:
    void step(LineStep::Kind kind, std::uint8_t value, Hold hold)
    {
        const std::int64_t ns = hold.none() ? 0 : hold.total().count();
        clock_.advance_us(ns / 1000);
        steps.push_back({kind, value, ns, hold.none() ? 1 : hold.periods});
    }

    VirtualClock& clock_;
    std::uint8_t data_ = 0;
    bool released_ = false;
};

class LoopbackBackend : public PortBackend {
public:
    explicit LoopbackBackend(VirtualClock& clock) : clock_(clock) {}

    std::string_view name() const override { return "loopback"; }
    std::vector<PortPlace> places() override { return {PortPlace{"loop0", 0}}; }
    std::optional<PortPlace> argument_place(const char* /*text*/) override { return std::nullopt; }
    std::string refusal_hint(const char* /*text*/) override { return {}; }
    bool takes_device(const std::string& device) override { return device == "loop0"; }
    Result<Reached> open_device(const std::string& /*device*/, PortPlace& place) override
    {
        place = places().front();
        return reached();
    }
    Result<Reached> reach(const PortPlace& /*place*/, const std::vector<Tried>& /*earlier*/) override
    {
        return reached();
    }
    std::vector<PortListing> listing() override
    {
        PortListing l;
        l.node = "loop0";
        l.fields = {{"kind", "loopback"}};
        l.place = "loop0";
        l.usable = true;
        return {l};
    }
    std::string none_listed() override { return {}; }

    // The lines of the port last reached, while the one reaching it holds them.
    LoopbackLines* lines = nullptr;

private:
    Result<Reached> reached()
    {
        auto l = std::make_unique<LoopbackLines>(clock_);
        lines = l.get();
        return Reached{std::move(l), {}, {"Note: the lines loop back."}};
    }

    VirtualClock& clock_;
};

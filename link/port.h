// SPDX-License-Identifier: GPL-2.0-or-later
// The three registers of the chosen parallel port, one access each with no
// delay of its own. port_base, dly and the sleep margin are set at start-up,
// the real-time class by main.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "platform/port_io.h"
#include "platform/realtime_class.h"

// Control register values (bit 0 STROBE, 1 AUTO-FEED, 2 INIT, 3 SELECT-IN as
// written; bit 5 releases the data lines to the device).
constexpr std::uint8_t CTRL_IDLE = 0x0D;   // PC drives the data lines
constexpr std::uint8_t CTRL_INPUT = 0x2D;  // data lines released for the device
constexpr std::uint8_t CTRL_F2 = 0x05;     // active level of the F2 pulse
constexpr std::uint8_t CTRL_F1 = 0x0B;     // active level of the F1 pulse (INIT clear)
constexpr std::uint8_t ECR_BYTE_MODE = 0x20;

struct Port {
    PortIo& io;
    Clock& clock;
    std::uint16_t port_base = 0;  // 0: none chosen yet
    std::int32_t dly = 0;         // port writes per millisecond
    // How long before its end a long hold wakes from its sleep: the
    // machine's own sleep overshoot, measured at start-up and grown when a
    // sleep wakes later. 0: every wait is counted (--busy-wait).
    std::int64_t sleep_margin_ns = 0;
    // The class a hold that sleeps runs under, from its sleep to its end;
    // null: none (--no-realtime, and every test).
    RealtimeClass* realtime = nullptr;
};

inline void out_data(Port& p, std::uint8_t value) { p.io.out(p.port_base, value); }
inline std::uint8_t in_data(Port& p) { return p.io.in(p.port_base); }
inline void out_ctrl(Port& p, std::uint8_t value) { p.io.out(static_cast<std::uint16_t>(p.port_base + 2), value); }
inline void out_ecr(Port& p, std::uint8_t value) { p.io.out(static_cast<std::uint16_t>(p.port_base + 0x402), value); }

// SPDX-License-Identifier: GPL-2.0-or-later
// The numbers of the wire between the PC and the device, each named once;
// docs/protocol.md describes the protocol they belong to. Every wait is a
// duration: the backend below the lines times it (platform/port_lines.h),
// and on the PC's own port a duration also lasts its count of writes at
// dly, the data writes of a millisecond that start-up measures. The
// durations are the original machine's, whose port took about a
// microsecond an access: 1 ms is dly writes, 10 us is ten.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/port_lines.h"
#include "platform/scan_codes.h"

using namespace std::chrono_literals;

// The control lines at rest and during the F1 and F2 pulses, as levels at
// the connector. On the PC's port these are the control register's 0x0D,
// 0x0B and 0x05 (STROBE, AUTO-FEED and SELECT-IN are inverted there).
constexpr std::uint8_t CTRL_IDLE = LINE_AUTO_FEED | LINE_INIT;
constexpr std::uint8_t CTRL_F1 = 0;  // every line low: INIT among them resets the device
constexpr std::uint8_t CTRL_F2 = LINE_AUTO_FEED | LINE_INIT | LINE_SELECT_IN;
// F1 and F2: how long the active level of a pulse lasts.
constexpr Nanos PULSE = 40ms;

// A character: its strobe (D7 high) lasts char_dly, then its hold (D7 low)
// hold_units times char_dly from a file, once char_dly from the keyboard.
constexpr Nanos CHAR_DLY = 1ms;
constexpr int HOLD_CHAR = 17;
constexpr int HOLD_CR = 195;
constexpr int HOLD_CR_BAS = 390;
constexpr std::uint8_t STROBE_BIT = 0x80;

// TUR fast mode: a "T" starts the countdown here; at 1 char_dly is
// FAST_CHAR_DLY.
constexpr int FAST_COUNTDOWN = 10;
constexpr Nanos FAST_CHAR_DLY = 10us;

// The receiver: a nibble shows its phase on D5,D4, 01 for the high nibble of
// a byte, 10 for the low one, and its value on D3-D0. The PC waits for the
// phase opposite to the last one taken for NIBBLE_TIMEOUT (the block has
// ended when it does not come), lets the lines settle for SETTLE and takes
// them; its acknowledge drives the lines low for SETTLE and releases them.
constexpr std::uint8_t PHASE_MASK = 0x30;
constexpr std::uint8_t PHASE_HIGH = 0x10;
constexpr std::uint8_t PHASE_LOW = 0x20;
constexpr std::uint8_t NIBBLE_MASK = 0x0F;
constexpr Nanos NIBBLE_TIMEOUT = 1ms;
constexpr Nanos SETTLE = Nanos(2ms) / 12;

// An upload block: the device sends memory from the first address to the
// end of the 256-byte page that holds the last, then CHECK_BYTES of check
// value, high byte first. MAX_UPLOAD bytes at the most, check bytes apart.
constexpr std::uint32_t PAGE = 0x100;
constexpr std::uint32_t page_start(std::uint32_t address) { return address & ~(PAGE - 1); }
constexpr std::uint32_t page_end(std::uint32_t address) { return address | (PAGE - 1); }
constexpr std::uint32_t CHECK_BYTES = 2;
constexpr std::size_t MAX_UPLOAD = 49152;
constexpr std::size_t RX_CAPACITY = MAX_UPLOAD + CHECK_BYTES;

// The block's check value: starts at CHECK_START; per byte, XOR it in,
// shift left by one and XOR CHECK_POLY when a 1 fell out.
constexpr std::uint16_t CHECK_START = 0xFFFF;
constexpr std::uint16_t CHECK_POLY = 0x00A7;

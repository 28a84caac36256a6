// SPDX-License-Identifier: GPL-2.0-or-later
// The numbers of the wire between the PC and the device, each named once;
// docs/protocol.md describes the protocol they belong to. Counts are port
// accesses, derived from dly (port writes per millisecond).
#pragma once
#include <cstdint>

#include "platform/scan_codes.h"

// F1 and F2: the active level of a control pulse lasts this many ms.
constexpr std::int64_t PULSE_MS = 40;

// A character's hold, in strobe lengths (char_dly): an ordinary character,
// a carriage return, a carriage return of a BAS file.
constexpr int HOLD_CHAR = 17;
constexpr int HOLD_CR = 195;
constexpr int HOLD_CR_BAS = 390;

// TUR fast mode: a "T" starts the countdown here; at 1 every strobe and
// hold unit is FAST_CHAR_DLY writes.
constexpr int FAST_COUNTDOWN = 10;
constexpr std::int32_t FAST_CHAR_DLY = 10;

// The nibble receiver's settle and acknowledge length: 2 x dly / 12 + 1
// accesses, at least SETTLE_MIN.
constexpr std::int64_t SETTLE_MIN = 50;
constexpr std::int64_t settle_for(std::int32_t dly)
{
    const std::int64_t s = 2 * static_cast<std::int64_t>(dly) / 12 + 1;
    return s < SETTLE_MIN ? SETTLE_MIN : s;
}

// An upload block runs to the end of the page holding its last address.
constexpr std::uint32_t PAGE = 0x100;
constexpr std::uint32_t page_end(std::uint32_t address) { return address | (PAGE - 1); }

// The block's check value: starts at CHECK_START; per byte, XOR it in,
// shift left by one and XOR CHECK_POLY when a 1 fell out.
constexpr std::uint16_t CHECK_START = 0xFFFF;
constexpr std::uint16_t CHECK_POLY = 0x00A7;

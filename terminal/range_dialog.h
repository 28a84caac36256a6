// SPDX-License-Identifier: GPL-2.0-or-later
// The range dialog of F4: the first and last address, asked until they
// make a range the device can send at once.
#pragma once
#include <array>
#include <cstdint>

#include "link/upload_block.h"
#include "terminal/session.h"

// Asks for the first and last address and stores PAGENO, BEGAD and ENDAD in
// user_vars. Returns the number of bytes the device should send, check
// bytes included, or 0 when the user gave up; from and to are set only on
// success.
std::uint16_t ask_range(Session& s, std::uint16_t& from, std::uint16_t& to);

// PAGENO, BEGAD and ENDAD as the script's $ references read them, for the
// range from `from` (<= to) to `to`.
void store_range(std::array<std::uint8_t, 16>& vars, std::uint16_t from, std::uint16_t to);

// SPDX-License-Identifier: GPL-2.0-or-later
// Block reception: the device sends bytes four bits at a time on D0-D3, with
// a phase on D5,D4 (01 high nibble, 10 low nibble), each nibble paced by an
// acknowledge from the PC. The block ends when the device stops answering;
// its last two bytes are its 16-bit check value, high byte first.
//
// get_nibble waits for the phase opposite to the last value taken (for
// NIBBLE_TIMEOUT, a millisecond, before it gives up), lets the lines settle
// and takes the settled value; ack_nibble drives the lines low for SETTLE
// and releases them. receive_block repeats the two until a time-out or a
// full buffer. The lines time every wait (platform/port_lines.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "link/port.h"
#include "link/wire.h"

struct RxBlock {
    std::array<std::uint8_t, RX_CAPACITY> rx_buf{};
    std::uint16_t rx_count = 0;
};

// The 16-bit check value of a block's payload (link/wire.h says how it is
// made).
std::uint16_t check_value(const std::uint8_t* data, std::size_t length);

// Waits for the phase opposite to previous's. Returns 0 on a time-out, else
// the settled value of the data lines OR 0xC0 (never 0).
std::uint8_t get_nibble(Port& port, std::uint8_t previous);

void ack_nibble(Port& port);

// Receives one block into rx, showing each byte as " %.2X" on display (rows
// of 16, each begun by "\n") when display is not null. Leaves the port in
// input direction.
void receive_block(Port& port, RxBlock& rx, std::FILE* display);

// After a block: the PC drives the data lines again and pulses F1, the
// device's cue that its block is in (wire_cost.h's block_end_cost).
void end_block(Port& port);

// True when the block holds at least its two check bytes and they match the
// check value of the bytes before them.
bool block_checksum_ok(const RxBlock& rx);

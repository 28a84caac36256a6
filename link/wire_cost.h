// SPDX-License-Identifier: GPL-2.0-or-later
// What the wire's work takes in time: the one model behind the estimates of
// the command line, verify's plan of blocks, the progress line and the
// bench. A character takes its strobe and its hold; a pulse PULSE; a block
// two nibbles a byte, each its settle and its acknowledge, then the time-out
// that ends it and the F1 pulse after it. A change of the lines itself costs
// nothing here (an access of a microsecond or so on the PC's port).
//
// The waits of a block end on the clock, but a busy machine or a port whose
// every read is a round trip (a USB bridge) makes them longer: block_pace
// measures by how much, on the lines, without the device seeing it.
#pragma once
#include <cstdint>
#include <string>

#include "link/port.h"
#include "link/transmitter.h"
#include "platform/port_lines.h"

// One character as send_char plays it, from a file or from the keyboard.
Nanos char_cost(const CharTiming& t, bool from_file);
// Both parts of one nibble: settle and acknowledge.
Nanos nibble_cost();
// A block of `bytes` bytes (check bytes included) and the pulse after it,
// the nibbles at `pace`.
Nanos block_cost(std::uint32_t bytes, double pace = 1.0);
// What a block costs whatever its length: its time-out and the pulse.
Nanos block_end_cost();

// How much longer than their nominal time the waits of a block take now: a
// sample of waits as a nibble makes them, with the lines released (reads
// only: the device sees no acknowledge), kPaceSampleNs long; the median of
// them against their nominal time, never below 1. Leaves the port in output
// direction.
constexpr std::int64_t kPaceSampleNs = 20'000'000;
double block_pace(Port& port);

// "about N s" (tenths below 10 s), or "under 0.5 s".
std::string about(Nanos time);

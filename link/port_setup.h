// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the port, measuring dly, the two line modes and the control pulses.
//
// select_port takes the port from the command line (used unprobed) or probes
// the candidates, then the other ports the system lists; calibrate_dly counts port writes against the millisecond
// clock. Every later delay is a count derived from dly; the long holds end
// on the clock, sleeping until a measured margin before their end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/port.h"
#include "platform/port_finder.h"

inline constexpr std::uint16_t lpt_candidates[] = {0x378, 0x278, 0x3BC, 0};

bool probe_port(PortIo& io, std::uint16_t address);
// The candidates in table order, then the other ports the system lists
// (`listed`, in its order).
std::vector<std::uint16_t> probing_order(const std::vector<std::uint16_t>& listed);
// The first address of `order` that passes the probe, or 0.
std::uint16_t find_port(PortIo& io, const std::vector<std::uint16_t>& order);
bool is_candidate_port(std::uint16_t address);
// A port the system lists (a card's port at any address) besides them.
bool is_listed_port(PortFinder& finder, std::uint16_t address);

// Parses text as scanf's "%x" does, a number too large for unsigned long
// reading as ULONG_MAX. Returns false when no hex digit was found.
bool parse_hex(const char* text, unsigned long& value);

// Sets port.port_base, from the ports `finder` knows. On a bogus argument
// or a missing port prints the fatal message on out and returns false: the
// caller ends the program with status 1. With `err`, a missing port is
// first explained there by the finder.
bool select_port(Port& port, PortFinder& finder, int argument_count, const char* const* arguments, std::FILE* out,
                 std::FILE* err = nullptr);

// Instead of select_port: the port behind a device node, unprobed. False
// after "*** Cannot use the printer port: ..." with the reason on out.
bool select_device(Port& port, PortFinder& finder, const std::string& device, std::FILE* out);

// After select_port or select_device: makes sure the chosen port can be reached, then prints
// "Using printer port at ..." to out. False after the fatal message on out
// (and nothing else).
bool reach_port(Port& port, PortFinder& finder, std::FILE* out);

// True, after the fatal message on out, once an access to the port has failed.
bool port_failed(Port& port, std::FILE* out);

void calibrate_dly(Port& port, std::FILE* out);
// Sets dly as calibrate_dly does, to a value known from an earlier run,
// and prints it the same way.
void use_dly(Port& port, std::int32_t dly, std::FILE* out);

// Sets port.sleep_margin_ns from the machine's own sleep overshoot over
// kMarginSleeps short sleeps: the fourth-latest wake (the few latest on a
// busy machine are a scheduler's delays, not the timer's), and half as much
// again. Prints nothing.
constexpr int kMarginSleeps = 32;
constexpr std::int64_t kMarginSleepNs = 100'000;
void measure_sleep_margin(Port& port);

void set_output_mode(Port& port);
void set_input_mode(Port& port);
void ctrl_pulse(Port& port, std::uint8_t idle, std::uint8_t active);

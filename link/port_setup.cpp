// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_setup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <string>

#include "link/timed_wait.h"
#include "link/wire.h"
#include "platform/hex_value.h"
#include "platform/shown_text.h"

// Settles which port to use, then measures the timing that depends on it. A selected address is
// stored in port_base, where 0 means none, and a failed choice prints its fatal message and
// returns false for the caller to stop. Probing accepts an address only when two complementary
// patterns both read back, so each data bit has been seen as 0 and as 1. Calibration writes to the
// chosen port, so it has to follow the selection, and ctrl_pulse takes its length from the
// resulting dly.
bool probe_port(PortIo& io, std::uint16_t address)
{
    io.out(address, 0x55);
    const bool first = io.in(address) == 0x55;
    io.out(address, 0xAA);
    const bool second = io.in(address) == 0xAA;
    return first && second;
}

// Listed ports of 0 are skipped, since 0 means no port, and so are repeats. Listed 0x378, 0xD010
// and 0 give the order 0x378, 0x278, 0x3BC, 0xD010.
std::vector<std::uint16_t> probing_order(const std::vector<std::uint16_t>& listed)
{
    std::vector<std::uint16_t> order;
    for (const std::uint16_t* a = lpt_candidates; *a != 0; ++a)
        order.push_back(*a);
    for (const std::uint16_t base : listed)
        if (base != 0 && std::find(order.begin(), order.end(), base) == order.end())
            order.push_back(base);
    return order;
}

std::uint16_t find_port(PortIo& io, const std::vector<std::uint16_t>& order)
{
    for (const std::uint16_t a : order)
        if (probe_port(io, a))
            return a;
    return 0;
}

bool is_listed_port(PortFinder& finder, std::uint16_t address)
{
    const std::vector<std::uint16_t> listed = finder.listed_bases();
    return address != 0 && std::find(listed.begin(), listed.end(), address) != listed.end();
}

bool is_candidate_port(std::uint16_t address)
{
    for (const std::uint16_t* a = lpt_candidates; *a != 0; ++a)
        if (*a == address)
            return true;
    return false;
}

bool parse_hex(const char* text, unsigned long& value)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it. In "0xg" the leading 0 is itself the
    // number, so the result is 0 and the parse succeeds.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0)
        p += 2;
    if (hex_value(*p) < 0)
        return false;
    // Too many digits read as the largest value, sign or not, as strtoul
    // gives it.
    unsigned long n = 0;
    bool too_large = false;
    for (; hex_value(*p) >= 0; ++p) {
        const auto d = static_cast<unsigned long>(hex_value(*p));
        // Tested before the multiplication, because n * 16 + d would wrap silently. The flag stays
        // set while the remaining digits are consumed.
        too_large = too_large || n > (ULONG_MAX - d) / 16;
        n = n * 16 + d;
    }
    if (too_large)
        value = ULONG_MAX;
    else
        value = negative ? 0UL - n : n;
    return true;
}

bool select_port(Port& port, PortFinder& finder, int argument_count, const char* const* arguments, std::FILE* out,
                 std::FILE* err)
{
    if (argument_count == 2) {
        unsigned long value = 0;
        const bool number = parse_hex(arguments[1], value);
        if (number)
            port.port_base = static_cast<std::uint16_t>(value & 0xFFFF);
        // Text without a number leaves port_base unchanged; its initial 0 is in neither list and
        // is refused here. The finder is asked only when the address is not a candidate.
        if (!is_candidate_port(port.port_base) && !is_listed_port(finder, port.port_base)) {
            std::fprintf(out, "*** Stubbornly refusing bogus argument '%s' as a lpt address.",
                         shown_on(out, arguments[1]).c_str());
            const std::string hint = number && port.port_base != 0 ? finder.refused_port_hint(port.port_base) : "";
            if (!hint.empty())
                std::fprintf(out, "\n%s", hint.c_str());
            std::fprintf(out, "\nProgram terminated.\n");
            return false;
        }
    } else {
        port.port_base = find_port(port.io, probing_order(finder.listed_bases()));
    }
    if (port.port_base == 0) {
        if (err != nullptr) {
            // Flushed first so that the explanation on err comes after what was already printed on
            // out when both reach the same screen.
            std::fflush(out);
            finder.explain_probe(err);
        }
        std::fprintf(out, "Printer port not found.\nProgram terminated.\n");
        return false;
    }
    return true;
}

bool select_device(Port& port, PortFinder& finder, const std::string& device, std::FILE* out)
{
    const Result<std::uint16_t> base = finder.use_device(device);
    if (!base.ok()) {
        // Cleared so that no earlier address survives a failed choice.
        port.port_base = 0;
        std::fprintf(out, "*** Cannot use the printer port: %s\nProgram terminated.\n",
                     shown_on(out, base.error.text()).c_str());
        return false;
    }
    port.port_base = base.value;
    return true;
}

bool reach_port(Port& port, PortFinder& finder, std::FILE* out)
{
    if (const Error e = finder.use_port(port.port_base); e.failed()) {
        std::fprintf(out, "*** Cannot reach the printer port at 0x%.4X: %s\nProgram terminated.\n", port.port_base,
                     shown_on(out, e.text()).c_str());
        return false;
    }
    // Asked before the success line, so that a failure already recorded by the port ends with the
    // fatal message alone.
    if (port_failed(port, out))
        return false;
    std::fprintf(out, "Using printer port at 0x%.4X\n", port.port_base);
    return true;
}

bool port_failed(Port& port, std::FILE* out)
{
    const char* why = port.io.failure();
    if (why == nullptr)
        return false;
    std::fprintf(out, "*** Lost the printer port at 0x%.4X: %s\nProgram terminated.\n", port.port_base,
                 shown_on(out, why).c_str());
    return true;
}

namespace {
void calibration_unit(Port& port)
{
    for (int i = 0; i < 100; ++i)
        out_data(port, 0);
}

// Spins until the millisecond clock changes, so that a measurement begins at the edge of a tick
// and not somewhere inside one.
std::int64_t next_tick(Clock& clock, std::int64_t from)
{
    std::int64_t t;
    while ((t = clock.millis()) == from) {
    }
    return t;
}
}  // namespace

void calibrate_dly(Port& port, std::FILE* out)
{
    std::int64_t n = 10;  // 64 bits: a fast port overflows n x 100 in 32
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Each round is timed afresh with twice the units of the one before, until one lasts at least
    // 500 ms. One tick of error is then a small part of the whole.
    do {
        start = next_tick(port.clock, port.clock.millis());
        for (std::int64_t i = 0; i < n; ++i)
            calibration_unit(port);
        n *= 2;
        end = port.clock.millis();
    } while (end - start < 500);
    // Undoes the doubling made after the last round, leaving the units that round really wrote.
    n /= 2;
    std::int64_t after = 0;
    // Writing goes on to the next tick, and those units are counted too, so the measured span ends
    // on an edge as it began.
    while ((after = port.clock.millis()) == end) {
        calibration_unit(port);
        ++n;
    }
    // A unit is 100 writes: 5125 units in 505 ms give 512500 / 505 = 1014, plus 1 is 1015. The 1
    // keeps dly above 0 even on a very slow port; get_nibble gives up at once when dly is 0.
    const std::int64_t per_ms = n * 100 / (after - start) + 1;
    use_dly(port, static_cast<std::int32_t>(per_ms > INT32_MAX ? INT32_MAX : per_ms), out);
}

void use_dly(Port& port, std::int32_t dly, std::FILE* out)
{
    port.dly = dly;
    std::fprintf(out, "dly = %ld for 1ms\n", static_cast<long>(port.dly));
}

void measure_sleep_margin(Port& port)
{
    std::array<std::int64_t, kMarginSleeps> late{};
    for (std::int64_t& l : late) {
        const std::int64_t until = port.clock.fine_ns() + kMarginSleepNs;
        port.clock.sleep_until_ns(until);
        l = port.clock.fine_ns() - until;
    }
    std::sort(late.begin(), late.end());
    // The sort is ascending, so index 28 of 32 is the fourth-latest. A typical overshoot of 60,000
    // ns becomes 90,000 before the limits apply.
    const std::int64_t typical = late[kMarginSleeps - 4];
    port.sleep_margin_ns = std::clamp(typical + typical / 2, kMinSleepMarginNs, kMaxSleepMarginNs);
}

void set_output_mode(Port& port)
{
    // The data register is cleared before the control write, so the lines carry 0 from the moment
    // the PC drives them.
    out_data(port, 0);
    out_ctrl(port, CTRL_IDLE);
}

void set_input_mode(Port& port)
{
    out_data(port, 0);
    out_ctrl(port, CTRL_INPUT);
}

void ctrl_pulse(Port& port, std::uint8_t idle, std::uint8_t active)
{
    out_ctrl(port, idle);
    // Needs dly to be set, as the length is a count of port writes. The idle writes on either side
    // give the pulse a definite start and end.
    hold_ctrl(port, PULSE_MS * port.dly, active);
    out_ctrl(port, idle);
}

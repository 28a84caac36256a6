// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/protocol_cost.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "bench/markdown_table.h"
#include "link/port_setup.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"

namespace {

// The simulated device on the virtual clock, calibrated and with its sleep
// margin measured as start-up would.
struct VirtualPort {
    VirtualClock clock;
    SimPort io{&clock};
    Port port{io, clock, SimPort::kBase, 0};
    std::FILE* sink = std::fopen("/dev/null", "w");
    VirtualPort()
    {
        io.device().recording = false;
        calibrate_dly(port, sink);
        measure_sleep_margin(port);
        set_output_mode(port);
    }
    // What a step costs: call mark() before it, then take().
    void mark()
    {
        accesses_at = io.accesses();
        us_at = clock.now_us();
    }
    std::int64_t write_times() const { return (clock.now_us() - us_at) * port.dly / 1000; }
    std::int64_t accesses() const { return io.accesses() - accesses_at; }
    std::int64_t accesses_at = 0;
    std::int64_t us_at = 0;
    ~VirtualPort() { std::fclose(sink); }
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;
};

struct CharCase {
    const char* what;
    int ch;
    bool from_file;
    FileKind kind;
    bool fast;
    int hold_units;  // char_dly periods of hold the wire format asks for
};

constexpr CharCase kChars[] = {
    {"key from the keyboard", 'a', false, KIND_NONE, false, 1},
    {"carriage return from the keyboard", 0x0D, false, KIND_NONE, false, 1},
    {"character from a file", 'a', true, KIND_APL, false, 17},
    {"carriage return from a file", 0x0D, true, KIND_APL, false, 195},
    {"carriage return from a BAS file", 0x0D, true, KIND_BAS, false, 390},
    {"fast mode: key from the keyboard", 'a', false, KIND_TUR, true, 1},
    {"fast mode: character from a file", 'a', true, KIND_TUR, true, 17},
    {"fast mode: carriage return from a file", 0x0D, true, KIND_TUR, true, 195},
};

// Set-up write, strobe of char_dly, hold of hold_units x char_dly.
ProtocolRow char_row(const CharCase& c)
{
    VirtualPort v;
    Transmitter tx;
    tx.fast_countdown = c.fast ? 1 : 0;
    v.mark();
    send_char(v.port, tx, v.sink, c.from_file, c.kind, c.ch);
    const std::int64_t char_dly = c.fast ? 10 : v.port.dly;
    const int periods = 1 + c.hold_units;
    const std::string formula = c.fast ? strprintf("1 + %d x 10", periods) : strprintf("1 + %d x char_dly", periods);
    return {c.what, formula, 1 + periods * char_dly, v.write_times(), v.accesses()};
}

// idle write, 40 x dly writes of the active level, idle write.
ProtocolRow pulse_row()
{
    VirtualPort v;
    v.mark();
    ctrl_pulse(v.port, CTRL_IDLE, CTRL_F1);
    return {"control pulse (F1)", "2 + 40 x dly", 2 + 40 * static_cast<std::int64_t>(v.port.dly), v.write_times(),
            v.accesses()};
}

// A block of first..last from the device: set-up, then per byte two nibbles,
// each one poll per access of device latency plus the one that sees it, the
// settle s and the acknowledge (s + 2), then the time-out of dly polls that
// ends the block.
std::vector<ProtocolRow> block_rows(std::int64_t latency)
{
    VirtualPort v;
    Transmitter tx;
    for (const char c : std::string_view("U 0000 00FF\r"))
        send_char(v.port, tx, v.sink, false, KIND_NONE, c);
    v.io.device().faults.latency_us = latency;
    auto rx = std::make_unique<RxBlock>();
    v.mark();
    receive_block(v.port, *rx, nullptr);
    const std::int64_t measured = v.write_times();
    const std::int64_t accesses = v.accesses();

    const std::int64_t s = settle_count(v.port);
    const std::int64_t bytes = rx->rx_count;
    const std::int64_t per_byte = 2 * (latency + 1 + s + s + 2);
    const std::int64_t framing = 2 + v.port.dly;
    const char* when = latency == 0 ? "" : " (device 100 accesses late per nibble)";
    const std::string per_byte_formula = latency == 0 ? std::string("2 x (1 + s + (s + 2)) = 4s + 6")
                                                      : std::string("2 x (101 + s + (s + 2))");
    return {
        {strprintf("received block of %lld bytes%s", static_cast<long long>(bytes), when),
         strprintf("2 + %lld x per byte + dly", static_cast<long long>(bytes)), framing + bytes * per_byte, measured,
         accesses},
        {strprintf("received byte%s", when), per_byte_formula, per_byte, bytes > 0 ? (measured - framing) / bytes : 0,
         bytes > 0 ? (accesses - framing) / bytes : 0},
    };
}

}  // namespace

ProtocolCost measure_protocol_cost()
{
    ProtocolCost cost;
    const VirtualPort v;
    cost.dly = v.port.dly;
    cost.settle = settle_count(v.port);
    cost.margin_ns = v.port.sleep_margin_ns;
    for (const CharCase& c : kChars)
        cost.rows.push_back(char_row(c));
    cost.rows.push_back(pulse_row());
    for (const std::int64_t latency : {0, 100})
        for (ProtocolRow& row : block_rows(latency))
            cost.rows.push_back(std::move(row));
    return cost;
}

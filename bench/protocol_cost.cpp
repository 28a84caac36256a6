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

// The simulated device on the virtual clock, calibrated as start-up would.
struct VirtualPort {
    VirtualClock clock;
    SimPort io{&clock};
    Port port{io, clock, SimPort::kBase, 0};
    std::FILE* sink = std::fopen("/dev/null", "w");
    VirtualPort()
    {
        io.device().recording = false;
        calibrate_dly(port, sink);
        set_output_mode(port);
    }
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
    const std::int64_t before = v.io.accesses();
    send_char(v.port, tx, v.sink, c.from_file, c.kind, c.ch);
    const std::int64_t char_dly = c.fast ? 10 : v.port.dly;
    const int periods = 1 + c.hold_units;
    const std::string formula = c.fast ? strprintf("1 + %d x 10", periods) : strprintf("1 + %d x char_dly", periods);
    return {c.what, formula, 1 + periods * char_dly, v.io.accesses() - before};
}

// idle write, 40 x dly writes of the active level, idle write.
ProtocolRow pulse_row()
{
    VirtualPort v;
    const std::int64_t before = v.io.accesses();
    ctrl_pulse(v.port, CTRL_IDLE, CTRL_F1);
    return {"control pulse (F1)", "2 + 40 x dly", 2 + 40 * static_cast<std::int64_t>(v.port.dly),
            v.io.accesses() - before};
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
    v.io.device().faults.latency = latency;
    auto rx = std::make_unique<RxBlock>();
    const std::int64_t before = v.io.accesses();
    receive_block(v.port, *rx, nullptr);
    const std::int64_t measured = v.io.accesses() - before;

    const std::int64_t s = settle_count(v.port);
    const std::int64_t bytes = rx->rx_count;
    const std::int64_t per_byte = 2 * (latency + 1 + s + s + 2);
    const std::int64_t framing = 2 + v.port.dly;
    const char* when = latency == 0 ? "" : " (device 100 accesses late per nibble)";
    const std::string per_byte_formula =
        latency == 0 ? std::string("2 x (1 + s + (s + 2)) = 4s + 6") : std::string("2 x (101 + s + (s + 2))");
    return {
        {strprintf("received block of %lld bytes%s", static_cast<long long>(bytes), when),
         strprintf("2 + %lld x per byte + dly", static_cast<long long>(bytes)), framing + bytes * per_byte, measured},
        {strprintf("received byte%s", when), per_byte_formula, per_byte,
         bytes > 0 ? (measured - framing) / bytes : 0},
    };
}

}  // namespace

ProtocolCost measure_protocol_cost()
{
    ProtocolCost cost;
    const VirtualPort v;
    cost.dly = v.port.dly;
    cost.settle = settle_count(v.port);
    for (const CharCase& c : kChars)
        cost.rows.push_back(char_row(c));
    cost.rows.push_back(pulse_row());
    for (const std::int64_t latency : {0, 100})
        for (ProtocolRow& row : block_rows(latency))
            cost.rows.push_back(std::move(row));
    return cost;
}

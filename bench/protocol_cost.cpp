// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/protocol_cost.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "bench/bench_port.h"
#include "bench/markdown_table.h"
#include "link/calibration.h"
#include "link/control_lines.h"
#include "link/transmitter.h"
#include "link/wire.h"
#include "link/wire_cost.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "terminal/session.h"
#include "terminal/upload_reception.h"

namespace {

// The simulated device on the virtual clock, calibrated and with its sleep
// margin measured as start-up would, in a session for the upload's
// reception.
struct VirtualPort {
    VirtualClock clock;
    SimPort io{&clock};
    RegisterLines lines{io, clock};
    ScriptedConsole keys;
    std::FILE* sink = std::fopen("/dev/null", "w");
    Session s{
        .port = {&lines, clock, "0x0378"},
        .con = {sink, sink, keys, keys},
    };
    Port& port = s.port;
    VirtualPort()
    {
        io.device().recording = false;
        calibrate_dly(port, sink);
        lines.allow_sleep(nullptr);
        set_output_mode(port);
    }
    std::int64_t write_times(Nanos d) const { return d.count() * port.dly / 1'000'000; }
    // What a step costs: call mark() before it, then take the two below.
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
};

constexpr CharCase kChars[] = {
    {"key from the keyboard", 'a', false, KIND_NONE, false},
    {"carriage return from the keyboard", 0x0D, false, KIND_NONE, false},
    {"character from a file", 'a', true, KIND_APL, false},
    {"carriage return from a file", 0x0D, true, KIND_APL, false},
    {"carriage return from a BAS file", 0x0D, true, KIND_BAS, false},
    {"fast mode: key from the keyboard", 'a', false, KIND_TUR, true},
    {"fast mode: character from a file", 'a', true, KIND_TUR, true},
    {"fast mode: carriage return from a file", 0x0D, true, KIND_TUR, true},
};

std::string duration_text(Nanos d)
{
    return d.count() % 1'000'000 == 0 ? strprintf("%lld ms", static_cast<long long>(d.count() / 1'000'000))
                                      : strprintf("%lld us", static_cast<long long>(d.count() / 1000));
}

// The set-up write, the strobe and the hold, against char_cost.
ProtocolRow char_row(const CharCase& c)
{
    VirtualPort v;
    Transmitter tx;
    tx.fast_countdown = c.fast ? 1 : 0;
    int countdown = tx.fast_countdown;
    const CharTiming t = char_timing(wire_code(c.ch), c.kind, countdown);
    v.mark();
    send_char(v.port, tx, v.sink, c.from_file, c.kind, c.ch);
    const int periods = 1 + (c.from_file ? t.hold_units : 1);
    return {c.what, strprintf("(1 + %d) x %s", periods - 1, duration_text(t.char_dly).c_str()),
            v.write_times(char_cost(t, c.from_file)), v.write_times(), v.accesses()};
}

ProtocolRow pulse_row()
{
    VirtualPort v;
    v.mark();
    f1_pulse(v.port);
    return {"control pulse (F1)", "PULSE, " + duration_text(PULSE), v.write_times(PULSE), v.write_times(),
            v.accesses()};
}

struct BlockRun {
    std::int64_t bytes = 0;
    std::int64_t write_times = 0;
    std::int64_t accesses = 0;
};

// An upload's block of 0000 to `last` as the program receives it, from the
// first poll to the end of the pulse after it (the script typed before it
// left out), the device `latency_us` late with every nibble.
BlockRun block_run(const char* last, std::int64_t latency_us)
{
    VirtualPort v;
    Transmitter tx;
    for (const char c : "U 0000 " + std::string(last) + "\r")
        send_char(v.port, tx, v.sink, false, KIND_NONE, c);
    v.io.device().faults.latency_us = latency_us;
    v.mark();
    (void)receive_upload(v.s);
    return {v.s.rx.rx_count, v.write_times(), v.accesses()};
}

// A block of 258 bytes, and a byte: what a block of 514 adds to it, per
// byte it adds; each against block_cost, whose pace takes in the device's
// latency (a nibble's settle and acknowledge, then that wait).
std::vector<ProtocolRow> block_rows(std::int64_t latency_us)
{
    const BlockRun one = block_run("00FF", latency_us);
    const BlockRun two = block_run("01FF", latency_us);
    const VirtualPort v;
    const Nanos late{std::chrono::microseconds(latency_us)};
    const double pace =
        static_cast<double>((nibble_cost() + late).count()) / static_cast<double>(nibble_cost().count());
    const auto first = static_cast<std::uint32_t>(one.bytes);
    const auto second = static_cast<std::uint32_t>(two.bytes);
    const std::int64_t added = two.bytes - one.bytes;
    const Nanos per_byte = added > 0 ? (block_cost(second, pace) - block_cost(first, pace)) / added : Nanos{0};
    const std::string when =
        latency_us == 0 ? "" : strprintf(" (device %lld us late per nibble)", static_cast<long long>(latency_us));
    const std::string paced = latency_us == 0 ? "" : ", paced";
    return {
        {strprintf("received block of %lld bytes and its pulse", static_cast<long long>(one.bytes)) + when,
         strprintf("block_cost(%lld%s)", static_cast<long long>(one.bytes), paced.c_str()),
         v.write_times(block_cost(first, pace)), one.write_times, one.accesses},
        {"received byte" + when,
         strprintf("block_cost(%lld%s) - block_cost(%lld%s), / %lld", static_cast<long long>(two.bytes), paced.c_str(),
                   static_cast<long long>(one.bytes), paced.c_str(), static_cast<long long>(added)),
         v.write_times(per_byte), added > 0 ? (two.write_times - one.write_times) / added : 0,
         added > 0 ? (two.accesses - one.accesses) / added : 0},
    };
}

}  // namespace

ProtocolCost measure_protocol_cost()
{
    ProtocolCost cost;
    VirtualPort v;
    cost.dly = v.port.dly;
    cost.settle = v.write_times(SETTLE);
    cost.margin_ns = v.lines.waits().sleep_margin_ns;
    for (const CharCase& c : kChars)
        cost.rows.push_back(char_row(c));
    cost.rows.push_back(pulse_row());
    for (const std::int64_t latency : {0, 100})
        for (ProtocolRow& row : block_rows(latency))
            cost.rows.push_back(std::move(row));
    return cost;
}

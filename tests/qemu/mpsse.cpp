// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qemu/mpsse.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kGpiol1 = 0x20;  // ADBUS5
constexpr std::uint8_t kTdi = 0x02;     // ADBUS1
constexpr std::uint8_t kTdo = 0x04;     // ADBUS2
constexpr std::uint8_t kTms = 0x08;     // ADBUS3

// The data shifting opcodes: bit 0 write on -ve edge, 1 bits not bytes, 2
// read on -ve edge, 3 LSB first, 4 write TDI, 5 read TDO, 6 TMS (bits, with
// or without a read of TDO).
bool is_shift(std::uint8_t op)
{
    if (op >= 0x10 && op < 0x40)
        return (op & 0x30) != 0;
    return op == 0x4A || op == 0x4B || op == 0x6A || op == 0x6B || op == 0x6E || op == 0x6F;
}

std::size_t fixed_length(std::uint8_t op)
{
    switch (op) {
    case 0x80:
    case 0x82:
    case 0x86:
    case 0x8F:
    case 0x9C:
    case 0x9D:
    case 0x9E: return 3;
    case 0x8E: return 2;
    default: return 1;  // every other command, a bad one among them
    }
}
}  // namespace

void Mpsse::start(std::int64_t ps)
{
    ps_ = std::max(ps_, ps);
    divide_by_5_ = true;
    divisor_ = 0;
    loopback_ = false;
    pins_.mpsse_mode(ns());
}

std::size_t Mpsse::command_length(const std::uint8_t* bytes, std::size_t n)
{
    if (n == 0)
        return 0;
    const std::uint8_t op = bytes[0];
    std::size_t len = fixed_length(op);
    if (is_shift(op)) {
        const bool bits = (op & 0x02) != 0;
        const bool writes = (op & 0x50) != 0;
        if (bits) {
            len = writes ? 3 : 2;
        } else {
            if (n < 3)
                return 0;
            const std::size_t count = (bytes[1] | static_cast<std::size_t>(bytes[2]) << 8) + 1;
            len = 3 + (writes ? count : 0);
        }
    }
    return n >= len ? len : 0;
}

std::size_t Mpsse::run(const std::uint8_t* bytes, std::size_t n, std::int64_t arrival, MpssePacer& pacer)
{
    std::size_t done = 0;
    while (done < n) {
        const std::size_t len = command_length(bytes + done, n - done);
        if (len == 0)
            break;
        if (arrival > ps_) {  // the chip waited for the command: the lines stayed as they were
            pins_.still(ns(), arrival / 1000);
            ps_ = arrival;
        }
        const bool went_on = pacer.reach(ps_) && execute(bytes + done, len, pacer);
        done += len;
        if (!went_on)
            break;
    }
    return done;
}

std::int64_t Mpsse::tck_period_ps() const { return clocks_ps(1); }

std::int64_t Mpsse::clocks_ps(std::int64_t clocks) const
{
    const __int128 base_hz = divide_by_5_ ? 12'000'000 : 60'000'000;
    return static_cast<std::int64_t>(__int128{clocks} * 2 * (1 + divisor_) * 1'000'000'000'000 / base_hz);
}

bool Mpsse::execute(const std::uint8_t* c, std::size_t len, MpssePacer& pacer)
{
    const std::uint8_t op = c[0];
    ++counts_[op];
    ps_ += kCyclePs * static_cast<std::int64_t>(std::min<std::size_t>(len, 3));
    if (is_shift(op))
        return shift(c, pacer);
    switch (op) {
    case 0x80: pins_.set_low(c[1], c[2], ns()); return true;
    case 0x82: pins_.set_high(c[1], c[2], ns()); return true;
    case 0x81: return pacer.result(pins_.read_low(ns()), ps_);
    case 0x83: return pacer.result(pins_.read_high(ns()), ps_);
    case 0x84: loopback_ = true; return true;
    case 0x85: loopback_ = false; return true;
    case 0x86: divisor_ = static_cast<std::uint16_t>(c[1] | c[2] << 8); return true;
    case 0x87: pacer.flush(ps_); return true;
    case 0x88: return wait_for(true, pacer);
    case 0x89: return wait_for(false, pacer);
    case 0x8A: divide_by_5_ = false; return true;
    case 0x8B: divide_by_5_ = true; return true;
    case 0x8C:  // 3-phase clocking on, off
    case 0x8D:
    case 0x96:  // adaptive clocking on, off
    case 0x97: return true;
    case 0x8E: return clock_for(c[1] + 1, pacer);
    case 0x8F: return clock_for((c[1] + (c[2] << 8) + 1) * std::int64_t{8}, pacer);
    case 0x94: return clock_until(-1, true, pacer);
    case 0x95: return clock_until(-1, false, pacer);
    case 0x9C: return clock_until((c[1] + (c[2] << 8) + 1) * std::int64_t{8}, true, pacer);
    case 0x9D: return clock_until((c[1] + (c[2] << 8) + 1) * std::int64_t{8}, false, pacer);
    case 0x9E: pins_.set_drive_zero(c[1], c[2], ns()); return true;
    default: bad_.push_back(op); return pacer.result(kBadCommand, ps_) && pacer.result(op, ps_);
    }
}

bool Mpsse::clock_for(std::int64_t clocks, MpssePacer& pacer)
{
    const std::int64_t from = ns();
    ps_ += clocks_ps(clocks);
    pins_.clock(clocks, from, ns());
    return pacer.reach(ps_);
}

// Clocks until GPIOL1 is at `level`, looked at after each clock; no more
// than max_clocks (-1: no end).
bool Mpsse::clock_until(std::int64_t max_clocks, bool level, MpssePacer& pacer)
{
    for (std::int64_t k = 0; max_clocks < 0 || k < max_clocks; ++k) {
        if (((pins_.read_low(ns()) & kGpiol1) != 0) == level)
            return true;
        if (!clock_for(1, pacer))
            return false;
    }
    return true;
}

bool Mpsse::wait_for(bool level, MpssePacer& pacer)
{
    while (((pins_.read_low(ns()) & kGpiol1) != 0) != level) {
        pins_.still(ns(), ns() + kWaitStepNs);
        ps_ += kWaitStepNs * 1000;
        if (!pacer.reach(ps_))
            return false;
    }
    return true;
}

// One bit clocked out on TDI or TMS, TDO taken in the middle of the clock.
bool Mpsse::shift_bit(bool tms, bool bit, bool& in, MpssePacer& pacer)
{
    const std::uint8_t pin = tms ? kTms : kTdi;
    const std::uint8_t value = bit ? static_cast<std::uint8_t>(pins_.low_value() | pin)
                                   : static_cast<std::uint8_t>(pins_.low_value() & ~pin);
    pins_.set_low(value, pins_.low_direction(), ns());
    const std::int64_t from = ns();
    const std::int64_t half = clocks_ps(1) / 2;
    pins_.clock(1, from, (ps_ + 2 * half) / 1000);
    const std::uint8_t lines = pins_.read_low((ps_ + half) / 1000);
    in = loopback_ ? (lines & kTdi) != 0 : (lines & kTdo) != 0;
    ps_ += 2 * half;
    return pacer.reach(ps_);
}

bool Mpsse::shift(const std::uint8_t* c, MpssePacer& pacer)
{
    const std::uint8_t op = c[0];
    const bool bits = (op & 0x02) != 0;
    const bool lsb_first = (op & 0x08) != 0;
    const bool writes = (op & 0x10) != 0;
    const bool tms = (op & 0x40) != 0;
    const bool reads = (op & 0x20) != 0;
    const std::size_t count = bits ? std::size_t{c[1] & 0x07u} + 1 : (c[1] | std::size_t{c[2]} << 8) + 1;
    const std::uint8_t* data = bits ? c + 2 : c + 3;
    if (tms) {
        // TMS takes bits 0-6 of the byte, LSB first; bit 7 holds TDI.
        const std::uint8_t tdi = (data[0] & 0x80) != 0 ? kTdi : 0;
        pins_.set_low(static_cast<std::uint8_t>((pins_.low_value() & ~kTdi) | tdi), pins_.low_direction(), ns());
    }
    const std::size_t total_bits = bits ? count : count * 8;
    std::uint8_t in_byte = 0;
    for (std::size_t i = 0; i < total_bits; ++i) {
        const std::size_t byte = bits ? 0 : i / 8;
        const std::size_t k = i % 8;
        const std::uint8_t out = writes || tms ? data[byte] : 0;
        const bool bit = tms || lsb_first ? (out >> k & 1) != 0 : (out >> (7 - k) & 1) != 0;
        bool in = false;
        if (!shift_bit(tms, bit, in, pacer))
            return false;
        in_byte = lsb_first || tms ? static_cast<std::uint8_t>(in_byte >> 1 | (in ? 0x80 : 0))
                                   : static_cast<std::uint8_t>(in_byte << 1 | (in ? 1 : 0));
        const bool byte_done = bits ? i + 1 == total_bits : k == 7;
        if (reads && byte_done) {
            if (!pacer.result(in_byte, ps_))
                return false;
            in_byte = 0;
        }
    }
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The FT232H's MPSSE, the command processor of FTDI's AN_108, on the
// emulated chip's pins (tests/qemu/ft232h_pins.h), timed on the chip's own
// clock:
//   - each command byte takes one cycle of the 60 MHz master clock, so a
//     set data bits lasts three cycles and a read one;
//   - TCK's period is 2 x (1 + divisor) cycles of 60 MHz, or of 12 MHz with
//     the divide by 5 on (as it is when MPSSE mode starts; divisor 0);
//     clocking (0x8E, 0x8F, 0x94, 0x95, 0x9C, 0x9D and the data shifting
//     commands) lasts its clocks, TCK driven on ADBUS0 while it is an
//     output;
//   - a wait on I/O (0x88, 0x89: GPIOL1, ADBUS5) looks at the pin every
//     kWaitStepNs until it is at the level, however long that takes.
// A read (0x81, 0x83, data shifted in) gives its bytes at the chip time it
// happens; a bad command gives 0xFA and the opcode. The Pacer ties the
// chip's time to the host's: the chip runs only a little ahead of it and
// hands results over at their time, and a pacer that answers false (the
// chip reset, the bridge unplugged) ends the command under way.
//
// Not emulated: adaptive and 3-phase clocking are noted but clock as plain
// clocking; the MCU host bus commands (0x90-0x93) are bad commands here.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/qemu/ft232h_pins.h"

class MpssePacer {
public:
    virtual ~MpssePacer() = default;
    // The chip is about to act at `ps` (picoseconds on its clock): false
    // ends what it does.
    virtual bool reach(std::int64_t ps) = 0;
    // A result byte, at `ps`.
    virtual bool result(std::uint8_t byte, std::int64_t ps) = 0;
    // Send immediate, at `ps`.
    virtual void flush(std::int64_t ps) = 0;
};

class Mpsse {
public:
    static constexpr std::int64_t kCyclePs = 16'667;  // the 60 MHz master clock
    static constexpr std::int64_t kWaitStepNs = 100;
    static constexpr std::uint8_t kBadCommand = 0xFA;

    explicit Mpsse(BridgePins& pins) : pins_(pins) {}

    // MPSSE mode starts (set bit mode 0x02): pins inputs, clock defaults.
    void start(std::int64_t ps);

    // How many bytes the command at the start of `bytes` takes; 0 while it
    // is not all there.
    static std::size_t command_length(const std::uint8_t* bytes, std::size_t n);

    // Runs the whole commands at the start of `bytes`, the first no earlier
    // than `arrival` (ps); answers how many bytes they took. Stops after a
    // command the pacer ended.
    std::size_t run(const std::uint8_t* bytes, std::size_t n, std::int64_t arrival, MpssePacer& pacer);

    std::int64_t now_ps() const { return ps_; }
    // TCK's period, in picoseconds (rounded down).
    std::int64_t tck_period_ps() const;
    std::int64_t commands(std::uint8_t opcode) const { return counts_[opcode]; }
    const std::vector<std::uint8_t>& bad_commands() const { return bad_; }
    bool divide_by_5() const { return divide_by_5_; }
    std::uint16_t divisor() const { return divisor_; }

private:
    bool execute(const std::uint8_t* c, std::size_t len, MpssePacer& pacer);
    bool clock_for(std::int64_t clocks, MpssePacer& pacer);
    bool clock_until(std::int64_t max_clocks, bool level, MpssePacer& pacer);
    bool wait_for(bool level, MpssePacer& pacer);
    bool shift(const std::uint8_t* c, MpssePacer& pacer);
    bool shift_bit(bool tms, bool bit, bool& in, MpssePacer& pacer);
    std::int64_t clocks_ps(std::int64_t clocks) const;
    std::int64_t ns() const { return ps_ / 1000; }

    BridgePins& pins_;
    std::int64_t ps_ = 0;
    bool divide_by_5_ = true;
    std::uint16_t divisor_ = 0;
    bool loopback_ = false;
    std::array<std::int64_t, 256> counts_{};
    std::vector<std::uint8_t> bad_;
};

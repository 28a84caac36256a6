// SPDX-License-Identifier: GPL-2.0-or-later
// A double of the libftdi calls (platform/linux/ftdi_calls.h) with an
// FT232H behind them in virtual time, for the bridge's tests.
//
// FakeChip runs the MPSSE commands it is written as the chip's command
// processor would (FTDI's AN_108), on a timeline of its own: a write
// reaches it `usb_ns` after the call, and its commands run from then on,
// or once the ones before have run; a delay runs the clock for its
// cycles at the rate the divisor sets; a read answers the data pins (the
// ACBUS) as they are at that moment; a byte of no command answers 0xFA and
// the byte. Answers reach the host once a "send immediate" has run after
// them, or the latency timer after they were made; a read waits for them
// (the virtual clock jumps there), and answers 0 bytes after one latency
// timer of nothing. Every pin change goes to the far end, in the chip's
// time: a SimDevice on the pins (SimOnPins) or nothing; the far end also
// answers what released data lines read.
//
// It checks what the real chip would refuse to do usefully: commands
// before MPSSE mode, a delay whose clock was never set. Faults: the cable
// pulled after some writes; a chip that stops answering.
//
// The copy of the chip's rules here stays apart from the bridge's own
// (platform/linux/mpsse_commands.*), so that a slip there shows here.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/ftdi_calls.h"
#include "platform/sim/sim_device.h"
#include "platform/sim/virtual_clock.h"

// What the chip's pins show: ADBUS and ACBUS, value and direction.
struct ChipPins {
    std::uint8_t low = 0, low_dir = 0;
    std::uint8_t high = 0, high_dir = 0;
    bool operator==(const ChipPins&) const = default;
};

struct PinChange {
    std::int64_t ns = 0;  // chip time
    ChipPins pins;
};

// The device on the far side of the chip's pins.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    // The pins changed, or (`changed` false) stayed so until `ns`.
    virtual void pins(std::int64_t ns, const ChipPins& pins, bool changed) = 0;
    // What the data lines read at `ns`: the device's where the chip's are inputs.
    virtual std::uint8_t data_lines(std::int64_t ns, const ChipPins& pins) = 0;
};

// The simulated device on the bridge's pins, as it would hang on a PC
// port: the data pins are its data lines, the control pins its control
// register (its inversions), the data pins' direction its direction bit.
// It sees the lines once a microsecond while they stay.
class SimOnPins : public FarEnd {
public:
    explicit SimOnPins(SimDevice& device) : device_(device) {}
    void pins(std::int64_t ns, const ChipPins& pins, bool changed) override;
    std::uint8_t data_lines(std::int64_t ns, const ChipPins& pins) override;

private:
    SimDevice& device_;
    bool seen_ = false;
    std::uint8_t data_ = 0;
    std::uint8_t ctrl_ = 0;
    std::int64_t last_ns_ = 0;
};

struct FakeChipLog {
    std::vector<std::vector<std::uint8_t>> writes;  // each write's bytes
    std::vector<std::string> requests;              // control requests: "bitmode 00 02", "latency 16", "purge"
    std::vector<PinChange> changes;
};

class FakeChip : public FtdiChannel {
public:
    FakeChip(VirtualClock& clock, FtdiDevice device, FarEnd* far_end)
        : clock_(clock), device_(std::move(device)), far_(far_end)
    {}

    const FtdiDevice& device() const override { return device_; }
    int set_bitmode(std::uint8_t mask, std::uint8_t mode) override;
    int set_latency_timer(std::uint8_t ms) override;
    int purge() override;
    int write(const std::uint8_t* data, int size) override;
    int read(std::uint8_t* data, int size) override;
    std::string error_string() override { return error_; }

    // Faults: writes that succeed before the cable comes out (-1: never);
    // a chip that answers nothing from now on.
    int writes_before_unplug = -1;
    bool stalled = false;
    // The time a write takes to reach the chip, and an answer the host.
    std::int64_t usb_ns = 0;

    FakeChipLog log;
    const ChipPins& pins() const { return pins_; }
    std::int64_t chip_ns() const { return chip_ns_; }
    bool mpsse() const { return mpsse_; }
    // Bytes the chip was given that no command took (beyond the sync probe).
    int bad_commands = 0;

private:
    struct Answer {
        std::uint8_t byte;
        std::int64_t made_ns;   // chip time
        std::int64_t ready_ns;  // sent at once from then; -1: with the latency timer's packet
    };
    void run(const std::vector<std::uint8_t>& bytes);
    void set_pins(const ChipPins& p);
    void run_clock(std::int64_t cycles);
    void answer(std::uint8_t byte) { answers_.push_back({byte, chip_ns_, -1}); }
    void flush();

    VirtualClock& clock_;
    FtdiDevice device_;
    FarEnd* far_;
    std::string error_ = "all fine";
    bool unplugged_ = false;
    bool mpsse_ = false;
    bool divide_by_5_ = true;  // the chip's state at reset
    bool divisor_set_ = false;
    std::uint16_t divisor_ = 0;
    std::uint8_t latency_ms_ = 16;
    ChipPins pins_;
    std::int64_t chip_ns_ = 0;  // when the chip is done with what it was given
    std::deque<Answer> answers_;
    std::vector<std::uint8_t> partial_;  // a command split across writes
};

// One board of the fake bus, and how opening it goes.
struct FakeBoard {
    FtdiDevice device;
    bool busy = false;  // another program has claimed it
};

class FakeFtdi : public FtdiCalls {
public:
    FakeFtdi(VirtualClock& clock, FarEnd* far_end = nullptr) : clock_(clock), far_(far_end) {}

    Error start() override;
    Result<std::vector<FtdiDevice>> list() override;
    Result<std::unique_ptr<FtdiChannel>> open(const std::string& description, int channel) override;

    std::vector<FakeBoard> boards;
    std::function<void()> on_start;  // called as libusb starts
    bool started = false;
    int starts = 0;
    std::vector<std::string> opened;  // the descriptions opened, with "/A" or "/B"
    FakeChip* chip = nullptr;         // the chip last opened, while its opener holds it
    // Set on every chip opened.
    std::int64_t usb_ns = 0;
    int writes_before_unplug = -1;

private:
    FakeBoard* find(const std::string& description);

    VirtualClock& clock_;
    FarEnd* far_;
};

// A board as the fake bus lists it: an FT232H unless `product` says else.
FtdiDevice fake_board(std::uint8_t bus, std::uint8_t address, const std::string& serial,
                      std::uint16_t product = kFt232hProduct);

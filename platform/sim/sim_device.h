// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated device on the far side of the port: the same model serves
// the tests, lpterm-sim and the benchmarks.
//
// Lines: while control bit 5 is clear the PC drives D0-D7 with its data
// register; while it is set the device drives them, and lines nobody drives
// read 0xFF. The device's time is the time source the port gives with each
// access (set_time_ns): the virtual clock in tests, the real one in
// lpterm-sim. Its latency and its stale lines last that time, so they do not
// depend on how many accesses the PC makes meanwhile. A strobe is counted
// in accesses (a glitch filter), and strobes, holds and control levels are
// recorded both in accesses and in time.
//
// Keystrokes: when D7 rises while the PC drives, D0-D6 is one character,
// provided D7 stays high for at least kMinStrobe accesses; a shorter pulse is
// a glitch (the probe's 0xAA), counted and ignored. Each character is
// recorded with its strobe and its hold, in accesses and in time: the
// strobe from the access that raised D7 to the one that lowered it, the hold
// from there as long as the lines stayed at the character (to the access that
// changed them, or the last one so far).
//
// Monitor: the characters form lines, each ended by a carriage return, and
// each line is read by the monitor's grammar (platform/monitor_line.h), the
// one verify's model of a download reads too. A line longer than
// MONITOR_LINE_MAX is ignored whole.
//
// Sending: after an upload request, the next switch of the PC to input
// direction starts the block: memory from first to the end of the 256-byte
// page holding last, then the two check bytes, high byte first. Each byte
// goes as two nibbles on D3-D0, the high one with phase 01 on D5,D4, the low
// one with phase 10. Every acknowledge (the PC drives the lines to 0, then
// releases them) brings the next nibble; after the last one the device stops
// driving. The device judges an acknowledge by the lines, at every access
// from the switch to driving on: lines that were not 0 all along (the PC
// drove a value its data register held from before, or wrote one while
// driving) mean the PC has given up the block, and the device stops at the
// next release.
//
// Memory starts as byte(a) = (a >> 8) XOR (a & 0xFF), unless it is kept
// elsewhere (keep_memory_in: lpterm-sim's --memory). Faults, for tests and
// benchmarks, are set in `faults` before the block starts.
//
// docs/protocol.md describes the wire. The device's side of it is written
// here apart from link/: the check value it sends and the page a block runs
// to are its own, so that a fault in the program's receiver or check value
// shows against it rather than agreeing with itself.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct KeyRecord {
    std::uint8_t code = 0;
    std::int64_t strobe = 0;  // accesses with D7 high
    std::int64_t hold = 0;    // accesses at the character with D7 low, after the strobe
    std::int64_t strobe_ns = 0;
    std::int64_t hold_ns = 0;
};

struct CtrlRun {
    std::uint8_t value = 0;
    std::int64_t length = 0;  // accesses while the control register held value
    std::int64_t ns = 0;      // from the access that wrote value to the one that changed it
};

struct SimFaults {
    std::int64_t stop_after_nibbles = -1;  // stop driving after this many nibbles of a block; -1: never
    std::int64_t flip_byte = -1;           // index in the block of the byte sent with a bit flipped; -1: none
    std::uint8_t flip_mask = 0x01;         // the bit(s) flipped in that byte
    int hold_lines = -1;                   // 0..255: released lines always read this value; -1: off
    std::int64_t latency_us = 0;           // device time after each release before the next nibble shows
    std::int64_t stale_us = 0;             // device time after each phase change while reads still carry
                                           // the previous nibble
    std::int64_t extra_bytes = 0;          // bytes sent after the check bytes (the memory that follows)
};

enum class SendState { Idle, Requested, Sending };

class SimDevice {
public:
    static constexpr int kMinStrobe = 5;

    SimDevice();

    // The time of the access that follows.
    void set_time_ns(std::int64_t ns) { ns_ = ns; }

    // The PC's side: one call is one register access.
    void write_data(std::uint8_t value);
    void write_ctrl(std::uint8_t value);
    void write_ecr(std::uint8_t value);
    void other_access();  // status register: no effect but time
    std::uint8_t read_data();

    std::uint8_t lines() const;
    bool pc_drives() const { return (ctrl_ & 0x20) == 0; }
    std::uint8_t ctrl() const { return ctrl_; }
    std::uint8_t ecr() const { return ecr_; }
    std::int64_t now() const { return time_; }

    // The monitor's memory and state.
    static constexpr std::size_t kMemorySize = 0x10000;
    std::uint8_t peek(std::uint16_t address) const { return memory()[address]; }
    void poke(std::uint16_t address, std::uint8_t value) { memory()[address] = value; }
    // From now on the memory is `storage`, which gets the memory as it is now.
    void keep_memory_in(std::span<std::uint8_t, kMemorySize> storage);
    std::uint16_t address() const { return address_; }
    SendState send_state() const { return send_; }
    std::uint32_t block_length() const { return block_len_; }  // data bytes of the last block started
    std::int64_t nibble() const { return nibble_; }            // index of the nibble being presented

    SimFaults faults;

    // What the device saw. Recording can be switched off for long runs.
    bool recording = true;
    const std::vector<KeyRecord>& keys() const { return keys_; }
    std::string typed() const;  // the codes of keys() as text
    int glitches() const { return glitches_; }
    const std::vector<CtrlRun>& ctrl_runs() const { return ctrl_runs_; }
    void clear_record();

private:
    void tick();
    void on_character(std::uint8_t code);
    void on_line(std::string_view line);
    void on_direction(bool released);
    void start_block();
    void next_nibble(std::int64_t index);
    std::uint8_t block_byte(std::int64_t index) const;
    std::uint8_t nibble_lines(std::int64_t index) const;
    std::uint8_t* memory() { return kept_ != nullptr ? kept_ : memory_.data(); }
    const std::uint8_t* memory() const { return kept_ != nullptr ? kept_ : memory_.data(); }
    bool nibble_visible() const { return send_ == SendState::Sending && ns_ >= present_at_ns_; }

    std::uint8_t data_ = 0;     // the PC's data register
    std::uint8_t ctrl_ = 0x0C;  // the PC's control register
    std::uint8_t ecr_ = 0;
    std::int64_t time_ = 0;
    std::int64_t ns_ = 0;
    std::int64_t ctrl_since_ns_ = 0;
    std::int64_t strobe_since_ns_ = 0;
    std::int64_t hold_since_ns_ = 0;

    bool strobing_ = false;
    std::int64_t strobe_len_ = 0;
    std::uint8_t strobe_code_ = 0;
    bool holding_ = false;
    std::uint8_t hold_value_ = 0;
    std::int64_t hold_len_ = 0;

    std::vector<std::uint8_t> memory_;
    std::uint8_t* kept_ = nullptr;  // the memory kept elsewhere, if it is
    std::uint16_t address_ = 0;
    std::string line_;
    bool line_too_long_ = false;

    SendState send_ = SendState::Idle;
    std::uint16_t request_first_ = 0;
    std::uint16_t request_last_ = 0;
    std::uint16_t block_first_ = 0;
    std::uint32_t block_len_ = 0;
    std::uint16_t block_check_ = 0;
    std::int64_t nibble_ = 0;
    std::int64_t nibble_limit_ = 0;
    std::int64_t present_at_ns_ = 0;   // device time from which the current nibble shows
    std::int64_t stale_until_ns_ = 0;  // ... and from which it shows in full
    bool acking_ = false;              // the PC drives the lines during a block
    bool ack_low_ = false;             // ... and the lines have read 0 at every access since

    std::vector<KeyRecord> keys_;
    std::vector<CtrlRun> ctrl_runs_;
    int glitches_ = 0;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// A device on the far side of a port that it knows only as levels in time,
// as a real one does: behind QEMU's parallel port it sees a register change
// only when the guest's value changes (QEMU drops a repeated write), so it
// measures strobes, holds and acknowledges on the clock, never by counting
// accesses.
//
// This is a test double, a copy that must stay apart from the code it checks:
// its monitor and its side of the wire are written here from the protocol's
// description, not taken from lpterm's transmitter, receiver or image
// readers (only the check value is link/'s), so that lpterm's own code is
// checked against an independent reading.
//
// Keystrokes: D7 high while the PC drives the lines for at least
// kMinStrobeNs is one character, D0-D6 as they were when D7 rose; a shorter
// high level is a glitch. Each character's hold is the time the lines then
// stay at the character, to the next change of the lines (a new value, or
// the PC letting them go).
//
// Monitor: the characters form lines, each ended by a carriage return:
//   hhhh           1-4 hex digits, blanks around allowed: the address
//   : hh hh ...    bytes stored from the address on, the address advancing
//   U hhhh hhhh    an upload request, first..last (swapped if last < first)
//   anything else  ignored (and so is an empty line)
//
// Sending: after an upload request, the PC's next release of the data lines
// starts the block: memory from first to the end of the page holding last,
// then its check value, high byte first. A byte goes as two nibbles on
// D3-D0, the high one with phase 01 on D5,D4, the low one with phase 10,
// D7,D6 high. An acknowledge is the PC driving the lines at 0 and letting
// them go again; at that release the next nibble shows. After the last
// nibble, or when the PC drove anything but 0, the device lets the lines
// go (they read 0xFF).
//
// Faults, each for the block whose request starts at a given address: stop
// after N nibbles (the device stops answering within the block), or send
// byte K with its lowest bit flipped (a wrong check value).
//
// Memory starts as byte(a) = (a >> 8) XOR (a & 0xFF).
//
// Record, one line per event, times in microseconds:
//   high VV US taken|glitch NEXT            every high D7: its value, its length
//                                           and the lines after it (or released)
//   line KIND MIN_STROBE MIN_HOLD CR_HOLD TEXT   a monitor line once its CR's hold
//                                           ended; KIND address, data, upload,
//                                           ignored (MIN_HOLD: -1 for an empty line)
//   ctrl VV US                              a control level other than idle
//   block FIRST LAST SENT OF FAULT          a block that ended: nibbles sent of all
//   mem AAAA HH...                          the memory at the end, 32 bytes a line
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct BlockFault {
    enum class Kind { StopAfterNibbles, FlipByte };
    Kind kind = Kind::StopAfterNibbles;
    std::uint16_t first = 0;  // the block whose request starts here
    std::int64_t n = 0;       // nibbles before the stop, or the index of the flipped byte
};

// Reads "stop:FIRST:N" and "flip:FIRST:K" separated by blanks or commas
// (FIRST in hex, N and K decimal). False on anything else.
bool parse_block_faults(const std::string& text, std::vector<BlockFault>& faults);

class TimedDevice {
public:
    static constexpr std::int64_t kMinStrobeNs = 500'000;  // half the nominal strobe
    static constexpr std::uint8_t kIdleCtrl = 0x0D;

    TimedDevice(std::FILE* record, std::vector<BlockFault> faults);

    // The PC's side, each at a time on the monotonic clock.
    void write_data(std::uint8_t value, std::int64_t ns);
    void write_control(std::uint8_t value, std::int64_t ns);  // without the direction bit
    void set_direction(bool released, std::int64_t ns);
    std::uint8_t read_data(std::int64_t ns);
    std::uint8_t read_control() const { return ctrl_ & 0x0F; }

    // Ends the record with the memory.
    void finish(std::int64_t ns);

private:
    enum class Send { Idle, Requested, Sending };
    struct LineKey {
        std::int64_t strobe_ns = 0;
        std::int64_t hold_ns = -1;  // -1: still holding
    };

    std::uint8_t lines() const;
    void before_change(std::int64_t ns);
    void after_change(std::int64_t ns);
    void on_character(std::uint8_t code, std::int64_t strobe_ns);
    void end_hold(std::int64_t ns);
    void close_line();
    std::string line_kind(const std::string& line);
    void start_block();
    void next_nibble();
    void end_block();

    std::FILE* record_;
    std::vector<BlockFault> faults_;

    std::uint8_t data_ = 0xFF;  // the PC's data register
    std::uint8_t ctrl_ = kIdleCtrl;
    std::int64_t ctrl_since_ = 0;
    bool released_ = false;

    bool high_ = false;  // D7 high while the PC drives
    std::uint8_t high_value_ = 0;
    std::int64_t high_since_ = 0;
    std::int64_t high_length_ = -1;  // of a high D7 that has just ended, till it is recorded
    bool holding_ = false;
    std::uint8_t hold_value_ = 0;
    std::int64_t hold_since_ = 0;

    std::vector<std::uint8_t> memory_;
    std::uint16_t address_ = 0;
    std::string line_;
    std::vector<LineKey> line_keys_;
    std::optional<std::string> done_line_;  // a line whose CR still holds
    std::string done_kind_;
    std::vector<LineKey> done_keys_;

    Send send_ = Send::Idle;
    std::uint16_t request_first_ = 0;
    std::uint16_t request_last_ = 0;
    std::vector<std::uint8_t> block_;  // payload and check bytes
    std::int64_t nibble_ = 0;
    std::int64_t nibble_limit_ = 0;
    std::string block_fault_;
    bool acking_ = false;
    bool ack_low_ = false;
    bool finished_ = false;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated FT232H apart from USB: its buffers, its vendor control
// requests, its MPSSE on the simulated device, and what the device saw.
// Threads share it under one lock (tests/qemu/ft232h_gadget.cpp): the OUT
// endpoint's reader puts commands in (a 1 KiB buffer, as the chip's), the
// engine runs them, the IN endpoint's writer takes results out (1 KiB too)
// and the control endpoint makes its requests.
//
// The chip's clock is the host's monotonic clock from the start on: the
// engine runs at most kAheadNs ahead of it and lets a result go only at
// its time, so the host sees the chip's timing; the device is given the
// chip's time.
//
// IN packets: each starts with the two modem status bytes. Data goes as
// soon as a packet is full or a send immediate asks; else, once the latency
// timer has run since the last packet, what there is goes, a status-only
// packet when there is nothing.
//
// Faults, for the block whose upload request starts at FIRST (hex):
// stop:FIRST:N (the device stops after N nibbles), flip:FIRST:K (byte K of
// the block sent with its lowest bit flipped), unplug:FIRST:N (the bridge
// is unplugged after N nibbles; it comes back a moment later).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_device.h"
#include "tests/qemu/ft232h_descriptors.h"
#include "tests/qemu/ft232h_pins.h"
#include "tests/qemu/mpsse.h"

struct ChipFault {
    enum class Kind { Stop, Flip, Unplug };
    Kind kind = Kind::Stop;
    std::uint16_t first = 0;
    std::int64_t n = 0;
};

// "stop:FIRST:N flip:FIRST:K unplug:FIRST:N", blanks or commas between.
std::optional<std::vector<ChipFault>> parse_chip_faults(const std::string& text);

// A vendor control request (FTDI's, as libftdi1 and ftdi_sio send them).
struct ControlRequest {
    bool in = false;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

class Ft232hChip {
public:
    static constexpr std::size_t kBufferBytes = 1024;
    static constexpr std::size_t kPacketData = kHighSpeedPacket - 2;
    static constexpr std::int64_t kAheadNs = 200'000;
    static constexpr std::uint8_t kModemStatus = 0x32;
    static constexpr std::uint8_t kLineStatus = 0x60;

    Ft232hChip(ChipStrings strings, std::vector<ChipFault> faults, BridgePins::Wiring wiring);

    // Power: the chip comes up in UART mode with its defaults.
    void power_up();
    // Start and end of a connection's I/O: ends waits and hands back.
    void start_io();
    void stop_io();
    bool unplug_wanted();

    // The control endpoint: the answer's bytes, or none to stall.
    std::optional<std::vector<std::uint8_t>> control(const ControlRequest& r);

    // The OUT endpoint's reader: waits for room for a packet, then takes it.
    bool wait_for_room();
    void take_commands(const std::uint8_t* bytes, std::size_t n);

    // The engine: runs commands until stop_io.
    void run_engine();

    // The IN endpoint's writer: the next packets to send (false: stopped);
    // `status_only` when it is a status-only packet (then it may be called
    // off with cancel_status, and sent() says what became of it).
    bool next_packets(std::vector<std::uint8_t>& out, bool& status_only);
    void sent(const std::vector<std::uint8_t>& packets, bool status_only, bool cancelled);
    // Set by the writer before a status-only packet blocks, to be woken
    // when data comes.
    void on_data_during_status(void (*wake)(void*), void* context);

    // What the device saw, and what the chip was asked, for the record.
    void write_record(std::FILE* out);
    void count_plug(bool unplugged);

private:
    class Pacer;
    friend class Pacer;

    std::int64_t chip_ns() const;
    void reset_buffers();
    void observe();
    void faults_for(std::uint16_t first);
    void note(const std::string& what, std::uint16_t value);

    std::mutex lock_;
    std::condition_variable changed_;
    std::int64_t origin_ns_ = 0;

    ChipStrings strings_;
    Eeprom eeprom_;
    SimDevice device_;
    BridgePins pins_;
    Mpsse mpsse_{pins_};
    std::vector<ChipFault> faults_;

    bool running_ = false;
    std::int64_t aborts_ = 0;      // a reset or mode change ends the command under way
    std::int64_t run_aborts_ = 0;  // ... if it came after the run began
    bool mpsse_mode_ = false;
    std::uint8_t latency_ms_ = 16;

    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::int64_t arrival_ns = 0;
    };
    std::deque<Chunk> rx_;
    std::vector<std::uint8_t> pending_;  // a command not all there yet
    bool purge_pending_ = false;         // pending_ to be dropped by the engine
    std::size_t rx_bytes_ = 0;
    std::deque<std::uint8_t> tx_;
    bool flush_ = false;
    std::int64_t last_packet_ns_ = 0;
    bool status_blocked_ = false;
    void (*wake_)(void*) = nullptr;
    void* wake_context_ = nullptr;

    // The block under way, for faults and the record.
    SendState seen_state_ = SendState::Idle;
    std::uint16_t block_first_ = 0;
    std::uint16_t block_last_ = 0;
    std::string block_fault_ = "none";
    std::optional<std::int64_t> unplug_after_;
    bool unplug_ = false;
    bool seen_released_ = false;
    std::int64_t seen_since_ns_ = 0;
    std::int64_t min_shown_ns_ = -1;
    std::int64_t min_ack_ns_ = -1;

    std::vector<std::string> events_;
    std::map<std::string, std::int64_t> requests_;
    std::map<std::string, std::uint16_t> last_values_;
    std::int64_t in_packets_ = 0;
    std::int64_t status_packets_ = 0;
    std::int64_t cancelled_status_ = 0;
    std::int64_t in_bytes_ = 0;
    std::int64_t out_packets_ = 0;
    std::int64_t out_bytes_ = 0;
    std::int64_t dropped_bytes_ = 0;
    std::int64_t plugs_ = 0;
    std::int64_t unplugs_ = 0;
};

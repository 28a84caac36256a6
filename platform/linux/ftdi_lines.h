// SPDX-License-Identifier: GPL-2.0-or-later
// The port's lines on an FT232H or FT2232H in MPSSE mode
// (platform/linux/mpsse_commands.h has the pins and the commands).
//
// Every call queues its commands and writes them to the chip before it
// returns, so nothing waits on the host for a later call: each change of
// the lines is one "set data bits" command, every control value one, and
// a hold is a delay on the chip's own clock after its change (a change
// without one lasts a cycle, 1 us, as an access of the PC's port does). The chip runs
// them in order, so at the pins every level lasts at least its time,
// whatever USB does; USB can only make it longer.
//
// The host keeps at most kAheadNs of the chip's time queued beyond what it
// knows the chip has done: a hold that would leave more gets a marker (a
// read of the data lines, sent at once) where half that much of it is
// left, and the call waits for its answer. So a download runs at its nominal
// time while the host's echo stays within a few milliseconds of the pins.
//
// await_data is one write and one read: a short delay for the device to
// answer, the lines read, the settle's delay, read again; a match at the
// first read answers the second. When
// neither matched it polls on for the rest of the time-out in one more
// request, a read every settle, and the time-out is the chip's time
// between the first read and the last. Answers are a few bytes, well
// within the chip's buffer.
//
// dly (set_pace) plays no part here: the chip keeps every time. The host
// never busy-waits, with or without allow_sleep: it sleeps in libusb's
// reads while the chip holds the lines, and a late wake only lengthens a
// hold, so no real-time class is entered.
//
// A write or read that fails, or answers that do not come within
// kStallNs beyond the chip's queued time (a bridge unplugged, or stalled),
// lose the port: failure() says why, and every call after does nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/linux/ftdi_calls.h"
#include "platform/linux/mpsse_commands.h"
#include "platform/port_lines.h"

constexpr std::int64_t kAheadNs = 4'000'000;
constexpr std::int64_t kStallNs = 2'000'000'000;
// How far apart a poll without a settle reads the lines.
constexpr std::int64_t kPollStepNs = 100'000;
// The reads of one poll request at the most: their answers stay far
// within the chip's 1 KiB buffer.
constexpr std::int64_t kMaxPollSteps = 256;
// How long after it is asked a wait first reads the lines: the device's
// time to answer an acknowledge. A device slower than this costs one more
// round trip for the nibble.
constexpr std::int64_t kAnswerTimeNs = 20'000;
// The chip's latency timer: how often it sends a packet when it has
// nothing to say, and so how often a read for an answer wakes the host.
constexpr std::uint8_t kLatencyMs = 16;

class FtdiLines : public PortLines {
public:
    FtdiLines(std::unique_ptr<FtdiChannel> chip, Clock& clock) : chip_(std::move(chip)), clock_(clock) {}

    // The chip in MPSSE mode, synchronised, its clock set, the control
    // lines at their idle levels and the data lines released. The error
    // says which step failed.
    Error start();

    Error begin() override { return lost_; }
    void drive_data(std::uint8_t value, Hold hold = {}) override;
    void release_data() override;
    std::uint8_t read_data() override;
    void set_control(std::uint8_t levels, Hold hold = {}) override;
    std::optional<std::uint8_t> await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout, Nanos settle) override;
    void set_pace(std::int32_t /*dly*/) override {}
    void allow_sleep(RealtimeClass* /*realtime*/) override {}
    Error failure() const override { return lost_; }

private:
    void hold_for(Nanos d);
    std::vector<std::uint8_t> send();
    bool write_all(const std::vector<std::uint8_t>& bytes);
    bool read_answers(std::vector<std::uint8_t>& answers, std::int64_t chip_ns);
    void lose(int code, const std::string& why);

    std::unique_ptr<FtdiChannel> chip_;
    Clock& clock_;
    MpsseCommands out_;
    std::int64_t unconfirmed_ns_ = 0;                   // chip time written after the last answer read
    std::uint8_t levels_ = LINE_AUTO_FEED | LINE_INIT;  // the idle levels, until set
    std::uint8_t data_ = 0;
    Error lost_;
};

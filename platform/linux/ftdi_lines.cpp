// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/ftdi_lines.h"

#include <algorithm>
#include <cerrno>

namespace {
// A step of start() that failed: libftdi's word for it after `what`.
Error step_failed(FtdiChannel& chip, const std::string& what)
{
    return Error(EIO, "cannot " + what + ": " + chip.error_string());
}

std::int64_t chip_ns(Nanos d) { return delay_cycles(d) * mpsse::kCycleNs; }
}  // namespace

Error FtdiLines::start()
{
    if (chip_->set_latency_timer(kLatencyMs) < 0)
        return step_failed(*chip_, "set the bridge's latency timer");
    if (chip_->set_bitmode(0, kBitmodeReset) < 0 || chip_->set_bitmode(0, kBitmodeMpsse) < 0)
        return step_failed(*chip_, "put the bridge in MPSSE mode");
    if (chip_->purge() < 0)
        return step_failed(*chip_, "empty the bridge's buffers");
    // A byte that is no command: the MPSSE answers 0xFA and that byte, and
    // only an MPSSE does.
    out_.raw(mpsse::kSyncProbe);
    out_.send_immediate();
    const std::vector<std::uint8_t> probe = out_.bytes();
    out_.clear();
    std::vector<std::uint8_t> answer(2);
    if (!write_all(probe) || !read_answers(answer, 0))
        return lost_;
    if (answer[0] != mpsse::kBadCommand || answer[1] != mpsse::kSyncProbe)
        return Error(EIO, "the bridge does not answer as an MPSSE does (0xFA 0xAA to the byte 0xAA)");
    out_.setup();
    out_.set_control(levels_);
    out_.set_data(data_, false);
    send();
    return lost_;
}

// A hold: a delay after its change. One that would leave more than
// kAheadNs of the chip's time unconfirmed carries a marker where kAheadNs
// of the chip's time is left (at its start when it is shorter), and the
// call waits for it.
void FtdiLines::hold_for(Nanos d)
{
    const std::int64_t ns = chip_ns(d);
    if (ns == 0)
        return;
    if (unconfirmed_ns_ + out_.delay_ns() + ns <= kAheadNs) {
        out_.delay(Nanos(ns));
        return;
    }
    const std::int64_t left = std::min(ns, kAheadNs);
    out_.delay(Nanos(ns - left));
    out_.read_data();
    out_.send_immediate();
    out_.delay(Nanos(left));
}

void FtdiLines::drive_data(std::uint8_t value, Hold hold)
{
    if (lost_.failed())
        return;
    data_ = value;
    out_.set_data(value, true);
    hold_for(hold.none() ? Nanos(0) : hold.total());
    send();
}

void FtdiLines::release_data()
{
    if (lost_.failed())
        return;
    out_.set_data(data_, false);
    send();
}

std::uint8_t FtdiLines::read_data()
{
    if (lost_.failed())
        return 0xFF;
    out_.read_data();
    const std::vector<std::uint8_t> answers = send();
    return answers.empty() ? 0xFF : answers.front();
}

void FtdiLines::set_control(std::uint8_t levels, Hold hold)
{
    if (lost_.failed())
        return;
    levels_ = levels;
    out_.set_control(levels);
    hold_for(hold.none() ? Nanos(0) : hold.total());
    send();
}

std::optional<std::uint8_t> FtdiLines::await_data(std::uint8_t mask, std::uint8_t want, Nanos timeout, Nanos settle)
{
    // Reads a step apart: the settle's time, so that the read after a
    // match is the settled value.
    const bool settles = chip_ns(settle) > 0;
    const Nanos step = settles ? settle : Nanos(kPollStepNs);
    const std::int64_t step_ns = chip_ns(step);
    const auto seen = [&](std::uint8_t v) { return (v & mask) == want; };
    std::int64_t polled = 0;  // the chip's time from the first read to the last
    std::int64_t more = 1;    // steps in the next request
    while (lost_.ok()) {
        if (polled == 0)
            out_.delay(Nanos(kAnswerTimeNs));
        out_.read_data();
        for (std::int64_t i = 0; i < more; ++i) {
            out_.delay(step);
            out_.read_data();
        }
        polled += more * step_ns;
        const std::vector<std::uint8_t> r = send();
        if (r.empty())
            break;
        const std::size_t answer = settles ? 1 : 0;
        for (std::size_t i = 0; i + answer < r.size(); ++i)
            if (seen(r[i]))
                return r[i + answer];
        if (settles && seen(r.back())) {
            out_.delay(settle);
            out_.read_data();
            const std::vector<std::uint8_t> settled = send();
            if (settled.empty())
                break;
            return settled.front();
        }
        if (polled >= timeout.count())
            break;
        more = (timeout.count() - polled + step_ns - 1) / step_ns;
    }
    return std::nullopt;
}

// The commands queued, written; with reads among them, sent at once and
// their answers read.
std::vector<std::uint8_t> FtdiLines::send()
{
    std::vector<std::uint8_t> answers;
    if (lost_.failed() || out_.empty()) {
        out_.clear();
        return answers;
    }
    const int reads = out_.reads();
    if (out_.unsent_reads() > 0)
        out_.send_immediate();
    const std::int64_t until_answer = unconfirmed_ns_ + out_.delay_ns() - out_.after_last_read_ns();
    const std::int64_t after = reads > 0 ? out_.after_last_read_ns() : unconfirmed_ns_ + out_.delay_ns();
    const std::vector<std::uint8_t> bytes = out_.bytes();
    out_.clear();
    if (!write_all(bytes))
        return {};
    answers.resize(static_cast<std::size_t>(reads));
    if (reads > 0 && !read_answers(answers, until_answer))
        return {};
    unconfirmed_ns_ = after;
    return answers;
}

bool FtdiLines::write_all(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int rc = chip_->write(bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (rc <= 0) {
            lose(EIO, "the bridge takes no commands (" + chip_->error_string() + "): was it unplugged?");
            return false;
        }
        done += static_cast<std::size_t>(rc);
    }
    return true;
}

// All of `answers`, which the chip sends once it has run `chip_ns` of
// its queue.
bool FtdiLines::read_answers(std::vector<std::uint8_t>& answers, std::int64_t chip_ns)
{
    const std::int64_t deadline = clock_.fine_ns() + chip_ns + kStallNs;
    std::size_t got = 0;
    while (got < answers.size()) {
        const int rc = chip_->read(answers.data() + got, static_cast<int>(answers.size() - got));
        if (rc < 0) {
            lose(EIO, "the bridge stopped answering (" + chip_->error_string() + "): was it unplugged?");
            return false;
        }
        got += static_cast<std::size_t>(rc);
        if (got < answers.size() && clock_.fine_ns() > deadline) {
            lose(ETIMEDOUT, "the bridge stopped answering: nothing for " + std::to_string(kStallNs / 1'000'000'000) +
                                " s beyond its queue");
            return false;
        }
    }
    return true;
}

void FtdiLines::lose(int code, const std::string& why)
{
    if (lost_.ok())
        lost_ = Error(code, why);
}

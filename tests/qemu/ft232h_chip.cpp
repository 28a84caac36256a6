// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qemu/ft232h_chip.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/monitor_line.h"
#include "platform/shown_text.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kUartMode = 0x00;
constexpr std::uint8_t kMpsseMode = 0x02;
constexpr std::size_t kMaxPacketsAWrite = 8;

std::int64_t clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

long long us(std::int64_t ns) { return static_cast<long long>(ns < 0 ? -1 : ns / 1000); }

std::vector<std::string> split(const std::string& text, const std::string& separators)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while ((i = text.find_first_not_of(separators, i)) != std::string::npos) {
        const std::size_t end = std::min(text.find_first_of(separators, i), text.size());
        out.push_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

const char* kind_name(MonitorLineKind kind)
{
    switch (kind) {
    case MonitorLineKind::Address: return "address";
    case MonitorLineKind::Data: return "data";
    case MonitorLineKind::Upload: return "upload";
    default: return "ignored";
    }
}
}  // namespace

std::optional<std::vector<ChipFault>> parse_chip_faults(const std::string& text)
{
    std::vector<ChipFault> faults;
    for (const std::string& item : split(text, " ,")) {
        const std::vector<std::string> parts = split(item, ":");
        if (parts.size() != 3)
            return std::nullopt;
        ChipFault f;
        if (parts[0] == "stop")
            f.kind = ChipFault::Kind::Stop;
        else if (parts[0] == "flip")
            f.kind = ChipFault::Kind::Flip;
        else if (parts[0] == "unplug")
            f.kind = ChipFault::Kind::Unplug;
        else
            return std::nullopt;
        char* end = nullptr;
        const unsigned long first = std::strtoul(parts[1].c_str(), &end, 16);
        if (*end != '\0' || first > 0xFFFF)
            return std::nullopt;
        const long long n = std::strtoll(parts[2].c_str(), &end, 10);
        if (*end != '\0' || n < 0)
            return std::nullopt;
        f.first = static_cast<std::uint16_t>(first);
        f.n = n;
        faults.push_back(f);
    }
    return faults;
}

// The chip's time against the host's, for the MPSSE (tests/qemu/mpsse.h).
class Ft232hChip::Pacer : public MpssePacer {
public:
    Pacer(Ft232hChip& chip, std::unique_lock<std::mutex>& held) : chip_(chip), held_(held) {}

    bool reach(std::int64_t ps) override
    {
        chip_.observe();
        return wait_until(ps / 1000 - kAheadNs);
    }
    bool result(std::uint8_t byte, std::int64_t ps) override
    {
        chip_.observe();
        if (!wait_until(ps / 1000))
            return false;
        chip_.changed_.wait(held_, [&] { return stopped() || chip_.tx_.size() < kBufferBytes; });
        if (stopped())
            return false;
        chip_.tx_.push_back(byte);
        data_came();
        return true;
    }
    void flush(std::int64_t ps) override
    {
        if (!wait_until(ps / 1000))
            return;
        chip_.flush_ = true;
        data_came();
    }

private:
    bool stopped() const { return !chip_.running_ || chip_.aborts_ != chip_.run_aborts_ || chip_.unplug_; }
    bool wait_until(std::int64_t chip_ns)
    {
        const auto deadline = Clock::time_point(std::chrono::nanoseconds(chip_.origin_ns_ + chip_ns));
        while (!stopped() && chip_.chip_ns() < chip_ns)
            chip_.changed_.wait_until(held_, deadline);
        return !stopped();
    }
    // A status-only packet that waits for the host gives way to data.
    void data_came()
    {
        chip_.changed_.notify_all();
        if (chip_.status_blocked_ && chip_.wake_ != nullptr)
            chip_.wake_(chip_.wake_context_);
    }

    Ft232hChip& chip_;
    std::unique_lock<std::mutex>& held_;
};

Ft232hChip::Ft232hChip(ChipStrings strings, std::vector<ChipFault> faults, BridgePins::Wiring wiring)
    : origin_ns_(clock_ns()), strings_(std::move(strings)), eeprom_(eeprom_image(strings_)), pins_(device_, wiring),
      faults_(std::move(faults))
{}

std::int64_t Ft232hChip::chip_ns() const { return clock_ns() - origin_ns_; }

void Ft232hChip::power_up()
{
    std::lock_guard<std::mutex> held(lock_);
    pins_.uart_mode(chip_ns());
    mpsse_mode_ = false;
    latency_ms_ = 16;
    reset_buffers();
    ++aborts_;
    unplug_ = false;
    unplug_after_.reset();
    last_packet_ns_ = chip_ns();
}

void Ft232hChip::start_io()
{
    std::lock_guard<std::mutex> held(lock_);
    running_ = true;
    reset_buffers();
}

void Ft232hChip::stop_io()
{
    std::lock_guard<std::mutex> held(lock_);
    running_ = false;
    changed_.notify_all();
}

bool Ft232hChip::unplug_wanted()
{
    std::lock_guard<std::mutex> held(lock_);
    return unplug_;
}

void Ft232hChip::count_plug(bool unplugged)
{
    std::lock_guard<std::mutex> held(lock_);
    ++(unplugged ? unplugs_ : plugs_);
}

void Ft232hChip::reset_buffers()
{
    rx_.clear();
    rx_bytes_ = pending_.size();
    purge_pending_ = true;
    tx_.clear();
    flush_ = false;
    changed_.notify_all();
}

void Ft232hChip::note(const std::string& what, std::uint16_t value)
{
    ++requests_[what];
    last_values_[what] = value;
}

std::optional<std::vector<std::uint8_t>> Ft232hChip::control(const ControlRequest& r)
{
    std::lock_guard<std::mutex> held(lock_);
    const bool wants_in = r.request == 0x05 || r.request == 0x0A || r.request == 0x0C || r.request == 0x90;
    char name[24];
    std::snprintf(name, sizeof name, "unknown_%02X", r.request);
    if (r.in != wants_in) {
        note(name, r.value);
        return std::nullopt;
    }
    switch (r.request) {
    case 0x00:
        if (r.value == 0) {
            note("reset", r.value);
            reset_buffers();
            ++aborts_;
        } else if (r.value == 1) {  // the data the host wrote and the chip has not run
            note("purge_rx", r.value);
            rx_.clear();
            rx_bytes_ = pending_.size();
            purge_pending_ = true;
        } else if (r.value == 2) {  // the data the host has not read
            note("purge_tx", r.value);
            tx_.clear();
            flush_ = false;
        } else {
            note("reset_other", r.value);
        }
        changed_.notify_all();
        return std::vector<std::uint8_t>{};
    case 0x01: note("modem_ctrl", r.value); return std::vector<std::uint8_t>{};
    case 0x02: note("flow_ctrl", r.value); return std::vector<std::uint8_t>{};
    case 0x03: note("baudrate", r.value); return std::vector<std::uint8_t>{};
    case 0x04: note("set_data", r.value); return std::vector<std::uint8_t>{};
    case 0x05: note("modem_status", r.value); return std::vector<std::uint8_t>{kModemStatus, kLineStatus};
    case 0x06: note("event_char", r.value); return std::vector<std::uint8_t>{};
    case 0x07: note("error_char", r.value); return std::vector<std::uint8_t>{};
    case 0x09:
        note("set_latency", r.value);
        latency_ms_ = static_cast<std::uint8_t>(std::max(1, r.value & 0xFF));
        changed_.notify_all();
        return std::vector<std::uint8_t>{};
    case 0x0A: note("get_latency", r.value); return std::vector<std::uint8_t>{latency_ms_};
    case 0x0B: {
        note("set_bitmode", r.value);
        const auto mode = static_cast<std::uint8_t>(r.value >> 8);
        ++aborts_;
        changed_.notify_all();
        if (mode == kMpsseMode) {
            mpsse_.start(chip_ns() * 1000);
            mpsse_mode_ = true;
        } else {
            if (mode != kUartMode)
                note("bitmode_not_emulated", r.value);
            pins_.uart_mode(chip_ns());
            mpsse_mode_ = false;
        }
        return std::vector<std::uint8_t>{};
    }
    case 0x0C: {
        note("read_pins", r.value);
        return std::vector<std::uint8_t>{pins_.peek_low(std::max(chip_ns(), mpsse_.now_ps() / 1000))};
    }
    case 0x90: {
        note("read_eeprom", r.index);
        const std::uint16_t w = eeprom_[r.index & 0x7F];
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)};
    }
    case 0x91:
        note("write_eeprom", r.index);
        eeprom_[r.index & 0x7F] = r.value;
        return std::vector<std::uint8_t>{};
    case 0x92:
        note("erase_eeprom", r.value);
        eeprom_.fill(0xFFFF);
        return std::vector<std::uint8_t>{};
    default: note(name, r.value); return std::nullopt;
    }
}

bool Ft232hChip::wait_for_room()
{
    std::unique_lock<std::mutex> held(lock_);
    changed_.wait(held, [&] { return !running_ || rx_bytes_ + kHighSpeedPacket <= kBufferBytes; });
    return running_;
}

void Ft232hChip::take_commands(const std::uint8_t* bytes, std::size_t n)
{
    std::lock_guard<std::mutex> held(lock_);
    ++out_packets_;
    out_bytes_ += static_cast<std::int64_t>(n);
    rx_.push_back({std::vector<std::uint8_t>(bytes, bytes + n), chip_ns()});
    rx_bytes_ += n;
    changed_.notify_all();
}

void Ft232hChip::run_engine()
{
    std::unique_lock<std::mutex> held(lock_);
    Pacer pacer(*this, held);
    for (;;) {
        changed_.wait(held, [&] { return !running_ || !rx_.empty(); });
        if (!running_)
            return;
        Chunk c = std::move(rx_.front());
        rx_.pop_front();
        if (purge_pending_) {
            rx_bytes_ -= pending_.size();
            pending_.clear();
            purge_pending_ = false;
        }
        if (!mpsse_mode_) {
            dropped_bytes_ += static_cast<std::int64_t>(c.bytes.size());
            rx_bytes_ -= c.bytes.size();
            changed_.notify_all();
            continue;
        }
        pending_.insert(pending_.end(), c.bytes.begin(), c.bytes.end());
        run_aborts_ = aborts_;
        const std::size_t used = mpsse_.run(pending_.data(), pending_.size(), c.arrival_ns * 1000, pacer);
        observe();
        if (purge_pending_) {
            rx_bytes_ -= pending_.size();
            pending_.clear();
            purge_pending_ = false;
        } else {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
            rx_bytes_ -= used;
        }
        changed_.notify_all();
    }
}

bool Ft232hChip::next_packets(std::vector<std::uint8_t>& out, bool& status_only)
{
    std::unique_lock<std::mutex> held(lock_);
    out.clear();
    for (;;) {
        if (!running_)
            return false;
        const std::int64_t due = last_packet_ns_ + std::int64_t{latency_ms_} * 1'000'000;
        const bool timer = chip_ns() >= due;
        const std::size_t full = tx_.size() / kPacketData;
        if (full > 0 || ((flush_ || timer) && !tx_.empty())) {
            std::size_t packets = flush_ || timer ? (tx_.size() + kPacketData - 1) / kPacketData : full;
            packets = std::min(packets, kMaxPacketsAWrite);
            for (std::size_t p = 0; p < packets && !tx_.empty(); ++p) {
                out.push_back(kModemStatus);
                out.push_back(kLineStatus);
                const std::size_t n = std::min(kPacketData, tx_.size());
                out.insert(out.end(), tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(n));
                tx_.erase(tx_.begin(), tx_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            if (tx_.empty())
                flush_ = false;
            status_only = false;
            changed_.notify_all();  // room in the buffer
            return true;
        }
        if (flush_ || timer) {
            out = {kModemStatus, kLineStatus};
            flush_ = false;
            status_only = true;
            status_blocked_ = true;
            return true;
        }
        changed_.wait_until(held, Clock::time_point(std::chrono::nanoseconds(origin_ns_ + due)));
    }
}

void Ft232hChip::sent(const std::vector<std::uint8_t>& packets, bool status_only, bool cancelled)
{
    std::lock_guard<std::mutex> held(lock_);
    status_blocked_ = false;
    if (cancelled) {
        ++cancelled_status_;
        return;
    }
    last_packet_ns_ = chip_ns();
    in_packets_ += static_cast<std::int64_t>((packets.size() + kHighSpeedPacket - 1) / kHighSpeedPacket);
    in_bytes_ += static_cast<std::int64_t>(packets.size());
    if (status_only)
        ++status_packets_;
}

void Ft232hChip::on_data_during_status(void (*wake)(void*), void* context)
{
    std::lock_guard<std::mutex> held(lock_);
    wake_ = wake;
    wake_context_ = context;
}

// The device's state against what was seen last: a block requested,
// started or ended, the lines let go or taken within a block.
void Ft232hChip::observe()
{
    const std::int64_t now = mpsse_.now_ps() / 1000;
    const SendState s = device_.send_state();
    if (s != seen_state_) {
        if (seen_state_ == SendState::Sending) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "block %04X %04X %lld %lld %s %lld %lld", block_first_, block_last_,
                          static_cast<long long>(device_.nibble()),
                          static_cast<long long>(2 * (device_.block_length() + 2)), block_fault_.c_str(),
                          us(min_shown_ns_), us(min_ack_ns_));
            events_.push_back(buf);
        }
        if (s == SendState::Requested) {
            const std::string typed = device_.typed();
            const std::size_t end = typed.rfind('\r');
            const std::size_t begin = typed.rfind('\r', end == 0 ? 0 : end - 1);
            const std::size_t from = begin == std::string::npos || begin == end ? 0 : begin + 1;
            const MonitorLine m = read_monitor_line(typed.substr(from, end - from));
            block_first_ = m.address;
            block_last_ = m.last;
            faults_for(m.address);
        }
        if (s == SendState::Sending) {
            seen_released_ = pins_.released();
            seen_since_ns_ = now;
            min_shown_ns_ = min_ack_ns_ = -1;
        }
        seen_state_ = s;
    }
    if (s != SendState::Sending)
        return;
    if (pins_.released() != seen_released_) {
        std::int64_t& shortest = seen_released_ ? min_shown_ns_ : min_ack_ns_;
        const std::int64_t length = now - seen_since_ns_;
        if (shortest < 0 || length < shortest)
            shortest = length;
        seen_released_ = !seen_released_;
        seen_since_ns_ = now;
    }
    if (unplug_after_ && device_.nibble() >= *unplug_after_ && !unplug_) {
        unplug_ = true;
        char buf[64];
        std::snprintf(buf, sizeof buf, "unplug %04X %lld", block_first_, static_cast<long long>(device_.nibble()));
        events_.push_back(buf);
        changed_.notify_all();
    }
}

void Ft232hChip::faults_for(std::uint16_t first)
{
    device_.faults = SimFaults{};
    unplug_after_.reset();
    block_fault_ = "none";
    for (const ChipFault& f : faults_) {
        if (f.first != first)
            continue;
        const char* what = "stop";
        if (f.kind == ChipFault::Kind::Stop) {
            device_.faults.stop_after_nibbles = f.n;
        } else if (f.kind == ChipFault::Kind::Flip) {
            device_.faults.flip_byte = f.n;
            what = "flip";
        } else {
            unplug_after_ = f.n;
            what = "unplug";
        }
        block_fault_ = std::string(what) + ":" + std::to_string(f.n);
    }
}

void Ft232hChip::write_record(std::FILE* out)
{
    std::lock_guard<std::mutex> held(lock_);
    std::fprintf(out, "plugs %lld unplugs %lld\n", static_cast<long long>(plugs_), static_cast<long long>(unplugs_));
    for (const auto& [name, count] : requests_)
        std::fprintf(out, "req %s %lld 0x%04X\n", name.c_str(), static_cast<long long>(count), last_values_[name]);
    for (int op = 0; op < 256; ++op)
        if (mpsse_.commands(static_cast<std::uint8_t>(op)) > 0)
            std::fprintf(out, "mpsse %02X %lld\n", op,
                         static_cast<long long>(mpsse_.commands(static_cast<std::uint8_t>(op))));
    for (const std::uint8_t op : mpsse_.bad_commands())
        std::fprintf(out, "bad %02X\n", op);
    std::fprintf(out, "tck %lld\n", static_cast<long long>(pins_.tck_changes()));
    std::fprintf(out, "in packets %lld status %lld cancelled %lld bytes %lld\n", static_cast<long long>(in_packets_),
                 static_cast<long long>(status_packets_), static_cast<long long>(cancelled_status_),
                 static_cast<long long>(in_bytes_));
    std::fprintf(out, "out packets %lld bytes %lld dropped %lld\n", static_cast<long long>(out_packets_),
                 static_cast<long long>(out_bytes_), static_cast<long long>(dropped_bytes_));
    std::fprintf(out, "glitches %d\n", device_.glitches());
    for (const std::string& e : events_)
        std::fprintf(out, "%s\n", e.c_str());

    std::string text;
    std::vector<const KeyRecord*> keys;
    for (const KeyRecord& k : device_.keys()) {
        keys.push_back(&k);
        if (k.code != '\r') {
            text += static_cast<char>(k.code);
            continue;
        }
        std::int64_t strobe = -1, hold = -1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (strobe < 0 || keys[i]->strobe_ns < strobe)
                strobe = keys[i]->strobe_ns;
            if (i + 1 < keys.size() && (hold < 0 || keys[i]->hold_ns < hold))
                hold = keys[i]->hold_ns;
        }
        std::fprintf(out, "line %s %lld %lld %lld %s\n", kind_name(read_monitor_line(text).kind), us(strobe), us(hold),
                     us(k.hold_ns), escaped(text).c_str());
        text.clear();
        keys.clear();
    }
    if (!keys.empty())
        std::fprintf(out, "line open -1 -1 -1 %s\n", escaped(text).c_str());

    const std::vector<CtrlRun>& runs = device_.ctrl_runs();
    for (std::size_t i = 0; i < runs.size(); ++i)
        if ((runs[i].value & 0x0F) != 0x0D)
            std::fprintf(out, "ctrl %02X %lld\n", runs[i].value, i + 1 < runs.size() ? us(runs[i].ns) : -1LL);

    const SimDevice fresh;  // the memory as the device starts with it
    for (std::size_t a = 0; a < 0x10000; a += 32) {
        bool changed = false;
        for (std::size_t i = 0; i < 32; ++i) {
            const auto at = static_cast<std::uint16_t>(a + i);
            changed = changed || device_.peek(at) != fresh.peek(at);
        }
        if (!changed)
            continue;
        std::fprintf(out, "mem %04zX ", a);
        for (std::size_t i = 0; i < 32; ++i)
            std::fprintf(out, "%02X", device_.peek(static_cast<std::uint16_t>(a + i)));
        std::fputc('\n', out);
    }
    std::fflush(out);
}

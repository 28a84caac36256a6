// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qemu/timed_device.h"

#include <algorithm>
#include <cstdlib>

#include "link/receiver.h"
#include "platform/shown_text.h"

namespace {
constexpr std::uint8_t kCr = 0x0D;

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<std::string> split(const std::string& text, const std::string& separators)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(separators, i);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        out.push_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

// min_digits..max_digits hex digits, or nothing.
std::optional<unsigned> hex_word(const std::string& word, std::size_t min_digits, std::size_t max_digits)
{
    if (word.size() < min_digits || word.size() > max_digits)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : word) {
        if (hex_digit(c) < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(hex_digit(c));
    }
    return value;
}

long long micros(std::int64_t ns) { return static_cast<long long>(ns / 1000); }

}  // namespace

bool parse_block_faults(const std::string& text, std::vector<BlockFault>& faults)
{
    for (const std::string& item : split(text, " ,")) {
        const std::vector<std::string> parts = split(item, ":");
        if (parts.size() != 3 || (parts[0] != "stop" && parts[0] != "flip"))
            return false;
        const auto first = hex_word(parts[1], 1, 4);
        char* end = nullptr;
        const long long n = std::strtoll(parts[2].c_str(), &end, 10);
        if (!first || parts[2].empty() || *end != '\0' || n < 0)
            return false;
        faults.push_back({parts[0] == "stop" ? BlockFault::Kind::StopAfterNibbles : BlockFault::Kind::FlipByte,
                          static_cast<std::uint16_t>(*first), n});
    }
    return true;
}

TimedDevice::TimedDevice(std::FILE* record, std::vector<BlockFault> faults)
    : record_(record), faults_(std::move(faults)), memory_(0x10000)
{
    for (std::size_t a = 0; a < memory_.size(); ++a)
        memory_[a] = static_cast<std::uint8_t>((a >> 8) ^ (a & 0xFF));
}

std::uint8_t TimedDevice::lines() const
{
    if (!released_)
        return data_;
    if (send_ != Send::Sending)
        return 0xFF;
    const std::uint8_t b = block_[static_cast<std::size_t>(nibble_ / 2)];
    const bool high_nibble = nibble_ % 2 == 0;
    return static_cast<std::uint8_t>(0xC0 | (high_nibble ? 0x10 : 0x20) | (high_nibble ? b >> 4 : b & 0x0F));
}

void TimedDevice::write_data(std::uint8_t value, std::int64_t ns)
{
    if (value == data_)
        return;
    if (released_) {
        data_ = value;  // the latch only: the device drives the lines
        return;
    }
    before_change(ns);
    data_ = value;
    after_change(ns);
    if (send_ == Send::Sending && acking_ && value != 0)
        ack_low_ = false;
}

void TimedDevice::write_control(std::uint8_t value, std::int64_t ns)
{
    value &= 0x1F;
    if (value == ctrl_)
        return;
    if (ctrl_ != kIdleCtrl && record_ != nullptr) {
        std::fprintf(record_, "ctrl %02X %lld\n", ctrl_, micros(ns - ctrl_since_));
        std::fflush(record_);
    }
    ctrl_ = value;
    ctrl_since_ = ns;
}

void TimedDevice::set_direction(bool released, std::int64_t ns)
{
    if (released == released_)
        return;
    before_change(ns);
    released_ = released;
    after_change(ns);
    if (!released) {
        if (send_ == Send::Sending) {
            acking_ = true;
            ack_low_ = data_ == 0;
        }
        return;
    }
    if (send_ == Send::Requested) {
        start_block();
    } else if (send_ == Send::Sending && acking_) {
        acking_ = false;
        if (!ack_low_) {
            end_block();
            return;
        }
        ++nibble_;
        next_nibble();
    }
}

std::uint8_t TimedDevice::read_data(std::int64_t) { return lines(); }

// The lines are about to change: a high D7 or a hold ends here.
void TimedDevice::before_change(std::int64_t ns)
{
    if (high_) {
        high_ = false;
        const std::int64_t length = ns - high_since_;
        const bool taken = length >= kMinStrobeNs;
        if (record_ != nullptr)
            high_length_ = length;
        if (taken) {
            on_character(high_value_ & 0x7F, length);
            holding_ = true;  // from the change on, while the lines stay at the character
            hold_value_ = high_value_ & 0x7F;
            hold_since_ = ns;
        }
    } else if (holding_) {
        end_hold(ns);
    }
}

// The lines have changed: a new high D7, or the hold of a character
// struck just now, if the lines are at it.
void TimedDevice::after_change(std::int64_t ns)
{
    if (high_length_ >= 0) {
        const bool taken = high_length_ >= kMinStrobeNs;
        if (released_)
            std::fprintf(record_, "high %02X %lld %s released\n", high_value_, micros(high_length_),
                         taken ? "taken" : "glitch");
        else
            std::fprintf(record_, "high %02X %lld %s %02X\n", high_value_, micros(high_length_),
                         taken ? "taken" : "glitch", data_);
        std::fflush(record_);
        high_length_ = -1;
    }
    const bool driven_at_hold = !released_ && data_ == hold_value_;
    if (holding_ && !driven_at_hold)
        end_hold(ns);
    if (!released_ && (data_ & 0x80) != 0) {
        high_ = true;
        high_value_ = data_;
        high_since_ = ns;
    }
}

void TimedDevice::on_character(std::uint8_t code, std::int64_t strobe_ns)
{
    line_keys_.push_back({strobe_ns, -1});
    if (code != kCr) {
        if (line_.size() < 255)
            line_ += static_cast<char>(code);
        return;
    }
    done_kind_ = line_kind(line_);
    done_line_ = line_;
    done_keys_ = line_keys_;
    line_.clear();
    line_keys_.clear();
}

void TimedDevice::end_hold(std::int64_t ns)
{
    holding_ = false;
    const std::int64_t length = ns - hold_since_;
    if (!line_keys_.empty()) {
        line_keys_.back().hold_ns = length;
        return;
    }
    if (!done_line_ || done_keys_.empty())
        return;
    done_keys_.back().hold_ns = length;
    close_line();
}

// The record of a line whose carriage return's hold has ended.
void TimedDevice::close_line()
{
    std::int64_t min_strobe = -1, min_hold = -1;
    for (std::size_t i = 0; i < done_keys_.size(); ++i) {
        const LineKey& k = done_keys_[i];
        if (min_strobe < 0 || k.strobe_ns < min_strobe)
            min_strobe = k.strobe_ns;
        if (i + 1 < done_keys_.size() && (min_hold < 0 || k.hold_ns < min_hold))
            min_hold = k.hold_ns;
    }
    if (record_ != nullptr) {
        std::fprintf(record_, "line %s %lld %lld %lld %s\n", done_kind_.c_str(), micros(min_strobe),
                     min_hold < 0 ? -1LL : micros(min_hold), micros(done_keys_.back().hold_ns),
                     escaped(*done_line_).c_str());
        std::fflush(record_);
    }
    done_line_.reset();
    done_keys_.clear();
}

// Acts on a monitor line; returns what it was.
std::string TimedDevice::line_kind(const std::string& line)
{
    const std::vector<std::string> w = split(line, " \t");
    if (w.empty())
        return "ignored";
    if (w.size() == 1) {
        if (const auto a = hex_word(w[0], 1, 4)) {
            address_ = static_cast<std::uint16_t>(*a);
            return "address";
        }
    }
    if (w[0].front() == ':') {
        std::vector<std::string> pairs(w.begin() + 1, w.end());
        if (w[0].size() > 1)
            pairs.insert(pairs.begin(), w[0].substr(1));
        std::vector<std::uint8_t> bytes;
        for (const std::string& p : pairs) {
            const auto b = hex_word(p, 2, 2);
            if (!b)
                return "ignored";
            bytes.push_back(static_cast<std::uint8_t>(*b));
        }
        for (const std::uint8_t b : bytes)
            memory_[address_++] = b;
        return "data";
    }
    if (w.size() == 3 && w[0] == "U") {
        const auto first = hex_word(w[1], 1, 4);
        const auto last = hex_word(w[2], 1, 4);
        if (!first || !last)
            return "ignored";
        request_first_ = static_cast<std::uint16_t>(std::min(*first, *last));
        request_last_ = static_cast<std::uint16_t>(std::max(*first, *last));
        send_ = Send::Requested;
        return "upload";
    }
    return "ignored";
}

void TimedDevice::start_block()
{
    const std::size_t length = (static_cast<std::size_t>(request_last_) | 0xFF) - request_first_ + 1;
    block_.assign(memory_.begin() + request_first_, memory_.begin() + request_first_ + length);
    const std::uint16_t check = check_value(block_.data(), block_.size());
    block_.push_back(static_cast<std::uint8_t>(check >> 8));
    block_.push_back(static_cast<std::uint8_t>(check & 0xFF));
    nibble_limit_ = 2 * static_cast<std::int64_t>(block_.size());
    block_fault_ = "none";
    for (const BlockFault& f : faults_) {
        if (f.first != request_first_)
            continue;
        char buf[48];
        if (f.kind == BlockFault::Kind::StopAfterNibbles) {
            nibble_limit_ = std::min(nibble_limit_, f.n);
            std::snprintf(buf, sizeof buf, "stop:%lld", static_cast<long long>(f.n));
        } else if (f.n < static_cast<std::int64_t>(block_.size())) {
            block_[static_cast<std::size_t>(f.n)] ^= 0x01;
            std::snprintf(buf, sizeof buf, "flip:%lld", static_cast<long long>(f.n));
        }
        block_fault_ = buf;
    }
    send_ = Send::Sending;
    acking_ = false;
    nibble_ = 0;
    next_nibble();
}

void TimedDevice::next_nibble()
{
    if (nibble_ >= nibble_limit_)
        end_block();
}

void TimedDevice::end_block()
{
    if (record_ != nullptr) {
        std::fprintf(record_, "block %04X %04X %lld %lld %s\n", request_first_, request_last_,
                     static_cast<long long>(nibble_), static_cast<long long>(2 * block_.size()), block_fault_.c_str());
        std::fflush(record_);
    }
    send_ = Send::Idle;
}

void TimedDevice::finish(std::int64_t ns)
{
    if (finished_)
        return;
    finished_ = true;
    before_change(ns);
    after_change(ns);
    if (record_ == nullptr)
        return;
    if (!line_.empty())
        std::fprintf(record_, "line open -1 -1 -1 %s\n", escaped(line_).c_str());
    for (std::size_t a = 0; a < memory_.size(); a += 32) {
        std::fprintf(record_, "mem %04zX ", a);
        for (std::size_t i = 0; i < 32; ++i)
            std::fprintf(record_, "%02X", memory_[a + i]);
        std::fputc('\n', record_);
    }
    std::fflush(record_);
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_device.h"

#include <algorithm>

#include "platform/monitor_line.h"

namespace {
// The device's own check value of a block's payload.
std::uint16_t device_check(const std::uint8_t* memory, std::uint16_t first, std::uint32_t length)
{
    std::uint16_t r = 0xFFFF;
    for (std::uint32_t i = 0; i < length; ++i) {
        r ^= memory[(first + i) & 0xFFFF];
        const bool out = (r & 0x8000) != 0;
        r = static_cast<std::uint16_t>(r << 1);
        if (out)
            r ^= 0x00A7;
    }
    return r;
}
}  // namespace

SimDevice::SimDevice() : memory_(kMemorySize)
{
    for (std::size_t a = 0; a < memory_.size(); ++a)
        memory_[a] = static_cast<std::uint8_t>((a >> 8) ^ (a & 0xFF));
}

void SimDevice::keep_memory_in(std::span<std::uint8_t, kMemorySize> storage)
{
    std::copy(memory(), memory() + kMemorySize, storage.begin());
    kept_ = storage.data();
}

void SimDevice::write_data(std::uint8_t value)
{
    data_ = value;
    tick();
}

void SimDevice::write_ctrl(std::uint8_t value)
{
    if (recording && (ctrl_runs_.empty() || ctrl_runs_.back().value != value)) {
        if (!ctrl_runs_.empty())
            ctrl_runs_.back().ns = ns_ - ctrl_since_ns_;
        ctrl_runs_.push_back({value, 0, 0});
        ctrl_since_ns_ = ns_;
    }
    const bool was_released = !pc_drives();
    ctrl_ = value;
    tick();
    if (was_released == pc_drives())
        on_direction(!pc_drives());
}

void SimDevice::write_ecr(std::uint8_t value)
{
    ecr_ = value;
    tick();
}

void SimDevice::other_access() { tick(); }

std::uint8_t SimDevice::read_data()
{
    tick();
    std::uint8_t v = lines();
    if (!pc_drives() && faults.hold_lines < 0 && nibble_visible() && ns_ < stale_until_ns_) {
        const std::uint8_t before = nibble_ == 0 ? 0x0F : nibble_lines(nibble_ - 1);
        v = static_cast<std::uint8_t>((v & 0xF0) | (before & 0x0F));
    }
    return v;
}

std::uint8_t SimDevice::lines() const
{
    if (pc_drives())
        return data_;
    if (faults.hold_lines >= 0)
        return static_cast<std::uint8_t>(faults.hold_lines);
    if (send_ != SendState::Sending)
        return 0xFF;
    if (ns_ >= present_at_ns_)
        return nibble_lines(nibble_);
    return nibble_ == 0 ? 0xFF : nibble_lines(nibble_ - 1);  // the next nibble is not there yet
}

std::string SimDevice::typed() const
{
    std::string text;
    for (const KeyRecord& k : keys_)
        text += static_cast<char>(k.code);
    return text;
}

void SimDevice::clear_record()
{
    keys_.clear();
    ctrl_runs_.clear();
    glitches_ = 0;
    strobing_ = false;
    holding_ = false;
}

// Called once per access, after the access took effect.
void SimDevice::tick()
{
    ++time_;
    if (recording && !ctrl_runs_.empty())
        ++ctrl_runs_.back().length;
    // Every use below is while the PC drives, when the lines are its data
    // register: the device's own lines are not worked out on every access.
    const std::uint8_t l = pc_drives() ? data_ : 0;
    if (acking_ && pc_drives() && l != 0)
        ack_low_ = false;

    const bool high = pc_drives() && (l & 0x80) != 0;
    const bool record = recording && !keys_.empty();
    if (strobing_) {
        if (high) {
            if (++strobe_len_ == kMinStrobe)
                on_character(strobe_code_);
            if (strobe_len_ >= kMinStrobe && record) {
                keys_.back().strobe = strobe_len_;
                keys_.back().strobe_ns = ns_ - strobe_since_ns_;
            }
            return;
        }
        strobing_ = false;
        if (strobe_len_ < kMinStrobe) {
            ++glitches_;
        } else {
            if (record)
                keys_.back().strobe_ns = ns_ - strobe_since_ns_;
            if (pc_drives() && l == strobe_code_) {
                holding_ = true;
                hold_value_ = l;
                hold_len_ = 0;
                hold_since_ns_ = ns_;
            }
        }
    }
    if (holding_) {
        if (record)
            keys_.back().hold_ns = ns_ - hold_since_ns_;
        if (pc_drives() && l == hold_value_) {
            ++hold_len_;
            if (record)
                keys_.back().hold = hold_len_;
            return;
        }
        holding_ = false;
    }
    if (high) {
        strobing_ = true;
        strobe_len_ = 1;
        strobe_code_ = l & 0x7F;
        strobe_since_ns_ = ns_;
    }
}

void SimDevice::on_character(std::uint8_t code)
{
    if (recording)
        keys_.push_back({code, strobe_len_, 0, ns_ - strobe_since_ns_, 0});
    if (code == 0x0D) {
        if (!line_too_long_)
            on_line(line_);
        line_.clear();
        line_too_long_ = false;
    } else if (line_.size() < MONITOR_LINE_MAX) {
        line_ += static_cast<char>(code);
    } else {
        line_too_long_ = true;
    }
}

void SimDevice::on_line(std::string_view line)
{
    const MonitorLine m = read_monitor_line(line);
    switch (m.kind) {
    case MonitorLineKind::Empty:
    case MonitorLineKind::Ignored: return;
    case MonitorLineKind::Address: address_ = m.address; return;
    case MonitorLineKind::Data:
        for (const std::uint8_t b : m.bytes)
            memory()[address_++] = b;
        return;
    case MonitorLineKind::Upload:
        request_first_ = m.address;
        request_last_ = m.last;
        send_ = SendState::Requested;
        acking_ = false;
        return;
    }
}

// The PC switched the data lines: released (input direction) or driven.
void SimDevice::on_direction(bool released)
{
    if (!released) {
        if (send_ == SendState::Sending) {
            acking_ = true;
            ack_low_ = lines() == 0;  // what the PC drives from the switch on
        }
        return;
    }
    if (send_ == SendState::Requested) {
        start_block();
    } else if (send_ == SendState::Sending && acking_) {
        acking_ = false;
        if (ack_low_)
            next_nibble(nibble_ + 1);
        else
            send_ = SendState::Idle;
    }
}

void SimDevice::start_block()
{
    block_first_ = request_first_;
    block_len_ = (static_cast<std::uint32_t>(request_last_) | 0xFF) - request_first_ + 1;
    block_check_ = device_check(memory(), block_first_, block_len_);
    nibble_limit_ = 2 * (static_cast<std::int64_t>(block_len_) + 2 + std::max<std::int64_t>(faults.extra_bytes, 0));
    if (faults.stop_after_nibbles >= 0)
        nibble_limit_ = std::min(nibble_limit_, faults.stop_after_nibbles);
    send_ = SendState::Sending;
    acking_ = false;
    next_nibble(0);
}

void SimDevice::next_nibble(std::int64_t index)
{
    nibble_ = index;
    if (nibble_ >= nibble_limit_) {
        send_ = SendState::Idle;  // the block is over: the lines are let go
        return;
    }
    // From the access after the release, as late as the fault says.
    present_at_ns_ = ns_ + 1000 * std::max<std::int64_t>(faults.latency_us, 0) + 1;
    stale_until_ns_ = present_at_ns_ + 1000 * std::max<std::int64_t>(faults.stale_us, 0);
}

std::uint8_t SimDevice::block_byte(std::int64_t index) const
{
    std::uint8_t b = 0;
    if (index < block_len_)
        b = memory()[(block_first_ + index) & 0xFFFF];
    else if (index == block_len_)
        b = static_cast<std::uint8_t>(block_check_ >> 8);
    else if (index == block_len_ + 1)
        b = static_cast<std::uint8_t>(block_check_ & 0xFF);
    else
        b = memory()[(block_first_ + index - 2) & 0xFFFF];  // more of the memory that follows
    if (index == faults.flip_byte)
        b ^= faults.flip_mask;
    return b;
}

std::uint8_t SimDevice::nibble_lines(std::int64_t index) const
{
    const std::uint8_t b = block_byte(index / 2);
    const bool high = index % 2 == 0;
    const std::uint8_t phase = high ? 0x10 : 0x20;
    const std::uint8_t nib = high ? b >> 4 : b & 0x0F;
    return static_cast<std::uint8_t>(0xC0 | phase | nib);  // D7, D6 are not driven
}

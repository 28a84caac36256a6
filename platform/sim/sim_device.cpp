#include "platform/sim/sim_device.h"

void SimDevice::write_data(std::uint8_t value)
{
    data_ = value;
    tick();
}

void SimDevice::write_ctrl(std::uint8_t value)
{
    if (recording && (ctrl_runs_.empty() || ctrl_runs_.back().value != value))
        ctrl_runs_.push_back({value, 0});
    ctrl_ = value;
    tick();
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
    return lines();
}

std::uint8_t SimDevice::lines() const { return pc_drives() ? data_ : 0xFF; }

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

    const std::uint8_t l = lines();
    const bool high = pc_drives() && (l & 0x80) != 0;
    if (strobing_) {
        if (high) {
            if (++strobe_len_ == kMinStrobe)
                on_character(strobe_code_);
            if (strobe_len_ >= kMinStrobe && recording && !keys_.empty())
                keys_.back().strobe = strobe_len_;
            return;
        }
        strobing_ = false;
        if (strobe_len_ < kMinStrobe) {
            ++glitches_;
        } else if (pc_drives() && l == strobe_code_) {
            holding_ = true;
            hold_value_ = l;
            hold_len_ = 0;
        }
    }
    if (holding_) {
        if (pc_drives() && l == hold_value_) {
            ++hold_len_;
            if (recording && !keys_.empty())
                keys_.back().hold = hold_len_;
            return;
        }
        holding_ = false;
    }
    if (high) {
        strobing_ = true;
        strobe_len_ = 1;
        strobe_code_ = l & 0x7F;
    }
}

void SimDevice::on_character(std::uint8_t code)
{
    if (recording)
        keys_.push_back({code, strobe_len_, 0});
}

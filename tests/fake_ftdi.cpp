// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_ftdi.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/register_lines.h"

namespace {
constexpr std::int64_t kTickNs = 1000;  // how often the far end sees lines that stay

std::string hex2(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "%02X", v & 0xFF);
    return s;
}
}  // namespace

// ---- the simulated device on the pins ------------------------------------

void SimOnPins::pins(std::int64_t ns, const ChipPins& pins, bool changed)
{
    device_.set_time_ns(ns);
    last_ns_ = ns;
    if (!changed) {
        device_.other_access();
        return;
    }
    const bool released = pins.high_dir != 0xFF;
    const std::uint8_t ctrl = control_register(static_cast<std::uint8_t>(pins.low >> 4), released);
    if (!seen_ || pins.high != data_) {
        data_ = pins.high;
        device_.write_data(data_);
    }
    if (!seen_ || ctrl != ctrl_) {
        ctrl_ = ctrl;
        device_.write_ctrl(ctrl_);
    }
    seen_ = true;
}

std::uint8_t SimOnPins::data_lines(std::int64_t ns, const ChipPins& /*pins*/)
{
    device_.set_time_ns(ns);
    return device_.read_data();
}

// ---- the chip ------------------------------------------------------------

int FakeChip::set_bitmode(std::uint8_t mask, std::uint8_t mode)
{
    if (unplugged_)
        return error_ = "USB device unavailable", -2;
    log.requests.push_back("bitmode " + hex2(mask) + " " + hex2(mode));
    mpsse_ = mode == kBitmodeMpsse;
    if (!mpsse_) {
        pins_ = ChipPins{};
        divisor_set_ = false;
        divide_by_5_ = true;
    }
    return 0;
}

int FakeChip::set_latency_timer(std::uint8_t ms)
{
    if (unplugged_)
        return error_ = "USB device unavailable", -2;
    if (ms < 1)
        return error_ = "latency out of range. Only valid for 1-255", -1;
    log.requests.push_back("latency " + std::to_string(ms));
    latency_ms_ = ms;
    return 0;
}

int FakeChip::purge()
{
    if (unplugged_)
        return error_ = "USB device unavailable", -2;
    log.requests.push_back("purge");
    answers_.clear();
    partial_.clear();
    return 0;
}

int FakeChip::write(const std::uint8_t* data, int size)
{
    if (writes_before_unplug == 0)
        unplugged_ = true;
    if (unplugged_)
        return error_ = "usb bulk write failed", -1;
    if (writes_before_unplug > 0)
        --writes_before_unplug;
    const std::vector<std::uint8_t> bytes(data, data + size);
    log.writes.push_back(bytes);
    const std::int64_t now = clock_.now_us() * 1000;
    chip_ns_ = std::max(chip_ns_, now + usb_ns);
    if (mpsse_)
        run(bytes);
    clock_.advance_us(usb_ns / 1000);
    return size;
}

int FakeChip::read(std::uint8_t* data, int size)
{
    if (writes_before_unplug == 0)
        unplugged_ = true;
    if (unplugged_)
        return error_ = "usb bulk read failed", -4;
    const std::int64_t latency = std::int64_t{latency_ms_} * 1'000'000;
    const std::int64_t now = clock_.now_us() * 1000;
    // An answer not sent at once goes with the packet the latency timer sends.
    const auto ready = [&](const Answer& a) { return (a.ready_ns >= 0 ? a.ready_ns : a.made_ns + latency) + usb_ns; };
    if (stalled || answers_.empty() || ready(answers_.front()) > now + latency) {
        clock_.advance_us(latency / 1000);
        return 0;
    }
    const std::int64_t at = std::max(now, ready(answers_.front()));
    clock_.advance_us((at - now) / 1000);
    int n = 0;
    while (n < size && !answers_.empty() && ready(answers_.front()) <= at) {
        data[n++] = answers_.front().byte;
        answers_.pop_front();
    }
    return n;
}

void FakeChip::flush()
{
    for (Answer& a : answers_)
        if (a.ready_ns < 0)
            a.ready_ns = chip_ns_;
}

void FakeChip::set_pins(const ChipPins& p)
{
    if (p == pins_)
        return;
    pins_ = p;
    log.changes.push_back({chip_ns_, p});
    if (far_ != nullptr)
        far_->pins(chip_ns_, p, true);
}

void FakeChip::run_clock(std::int64_t cycles)
{
    if (!divisor_set_) {
        ++bad_commands;  // a delay of a length nobody chose
        return;
    }
    const std::int64_t base = divide_by_5_ ? 12'000'000 : 60'000'000;
    const std::int64_t period_ns = 2 * (1 + std::int64_t{divisor_}) * 1'000'000'000 / base;
    const std::int64_t end = chip_ns_ + cycles * period_ns;
    if (far_ != nullptr)
        for (std::int64_t t = chip_ns_ + kTickNs; t <= end; t += kTickNs)
            far_->pins(t, pins_, false);
    chip_ns_ = end;
}

// Commands, each whole: one split across writes waits for its rest.
void FakeChip::run(const std::vector<std::uint8_t>& bytes)
{
    partial_.insert(partial_.end(), bytes.begin(), bytes.end());
    std::size_t i = 0;
    const auto has = [&](std::size_t n) { return i + n <= partial_.size(); };
    while (i < partial_.size()) {
        const std::uint8_t op = partial_[i];
        ChipPins p = pins_;
        switch (op) {
        case 0x80:
        case 0x82:
            if (!has(3))
                goto incomplete;
            (op == 0x80 ? p.low : p.high) = partial_[i + 1];
            (op == 0x80 ? p.low_dir : p.high_dir) = partial_[i + 2];
            set_pins(p);
            i += 3;
            break;
        case 0x81:
            answer(static_cast<std::uint8_t>(pins_.low | ~pins_.low_dir));
            ++i;
            break;
        case 0x83: {
            const std::uint8_t far = far_ != nullptr ? far_->data_lines(chip_ns_, pins_) : 0xFF;
            answer(static_cast<std::uint8_t>((pins_.high & pins_.high_dir) | (far & ~pins_.high_dir)));
            ++i;
            break;
        }
        case 0x84:
        case 0x85:
        case 0x8C:
        case 0x8D:
        case 0x96:
        case 0x97: ++i; break;
        case 0x8A:
        case 0x8B:
            divide_by_5_ = op == 0x8B;
            ++i;
            break;
        case 0x86:
            if (!has(3))
                goto incomplete;
            divisor_ = static_cast<std::uint16_t>(partial_[i + 1] | partial_[i + 2] << 8);
            divisor_set_ = true;
            i += 3;
            break;
        case 0x87:
            flush();
            ++i;
            break;
        case 0x8E:
            if (!has(2))
                goto incomplete;
            run_clock(std::int64_t{partial_[i + 1]} + 1);
            i += 2;
            break;
        case 0x8F:
            if (!has(3))
                goto incomplete;
            run_clock((std::int64_t{partial_[i + 1] | partial_[i + 2] << 8} + 1) * 8);
            i += 3;
            break;
        default:
            // No command: the chip says so, at once.
            if (op != 0xAA)
                ++bad_commands;
            answer(0xFA);
            answer(op);
            flush();
            ++i;
            break;
        }
    }
incomplete:
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(i));
}

// ---- the bus -------------------------------------------------------------

FtdiDevice fake_board(std::uint8_t bus, std::uint8_t address, const std::string& serial, std::uint16_t product)
{
    FtdiDevice d;
    d.product = product;
    d.release = product == kFt2232hProduct ? kFt2232hRelease : kFt232hRelease;
    d.bus = bus;
    d.address = address;
    d.ports = std::to_string(bus) + "-" + std::to_string(address - 1);
    d.serial = serial;
    d.drivers.assign(product == kFt2232hProduct ? 2 : 1, "ftdi_sio");
    d.may_open = true;
    return d;
}

Error FakeFtdi::start()
{
    if (on_start && !started)
        on_start();
    started = true;
    ++starts;
    return {};
}

Result<std::vector<FtdiDevice>> FakeFtdi::list()
{
    if (!started)
        return Error(EIO, "libusb was not started");
    std::vector<FtdiDevice> found;
    for (const FakeBoard& b : boards)
        found.push_back(b.device);
    return found;
}

FakeBoard* FakeFtdi::find(const std::string& description)
{
    const auto number = [](const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); };
    if (description.rfind("d:", 0) == 0) {
        const std::size_t slash = description.find('/');
        // As libftdi reads them: decimal, "%u/%u".
        const unsigned long bus = std::strtoul(description.substr(2, slash - 2).c_str(), nullptr, 10);
        const unsigned long address = std::strtoul(description.substr(slash + 1).c_str(), nullptr, 10);
        for (FakeBoard& b : boards)
            if (b.device.bus == bus && b.device.address == address)
                return &b;
        return nullptr;
    }
    // i:VID:PID[:INDEX] and s:VID:PID:SERIAL
    std::vector<std::string> parts;
    for (std::size_t at = 2; at <= description.size();) {
        const std::size_t colon = description[0] == 's' && parts.size() == 2 ? std::string::npos
                                                                             : description.find(':', at);
        parts.push_back(description.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() < 2)
        return nullptr;
    unsigned long index = description[0] == 'i' && parts.size() > 2 ? number(parts[2]) : 0;
    for (FakeBoard& b : boards) {
        if (b.device.vendor != number(parts[0]) || b.device.product != number(parts[1]))
            continue;
        if (description[0] == 's' && (parts.size() < 3 || b.device.serial != parts[2]))
            continue;
        if (index-- == 0)
            return &b;
    }
    return nullptr;
}

Result<std::unique_ptr<FtdiChannel>> FakeFtdi::open(const std::string& description, int channel)
{
    if (!started)
        return Error(EIO, "libusb was not started");
    if (description.size() < 2 || description[1] != ':' || std::string("dis").find(description[0]) == std::string::npos)
        return Error(EINVAL, "illegal description format");
    FakeBoard* board = find(description);
    if (board == nullptr)
        return Error(ENODEV, "device not found");
    if (!board->device.may_open)
        return Error(EACCES, "usb_open() failed");
    if (board->busy || (channel == kChannelB && board->device.product != kFt2232hProduct))
        return Error(EBUSY, "unable to claim usb device. Make sure the default FTDI driver is not in use");
    opened.push_back(description + (channel == kChannelB ? "/B" : "/A"));
    auto c = std::make_unique<FakeChip>(clock_, board->device, far_);
    c->usb_ns = usb_ns;
    c->writes_before_unplug = writes_before_unplug;
    chip = c.get();
    board->device.drivers.at(static_cast<std::size_t>(channel - 1)) = "usbfs";
    return std::unique_ptr<FtdiChannel>(std::move(c));
}

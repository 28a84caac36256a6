// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/qemu/ft232h_descriptors.h"

namespace {
constexpr std::uint8_t kDtDevice = 1;
constexpr std::uint8_t kDtConfig = 2;
constexpr std::uint8_t kDtString = 3;
constexpr std::uint8_t kDtInterface = 4;
constexpr std::uint8_t kDtEndpoint = 5;
constexpr std::uint8_t kBulk = 2;
constexpr std::uint8_t kVendorClass = 0xFF;
constexpr std::uint8_t kMaxPower = 45;  // x 2 mA

void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A string as USB sends it: its length, its type, UTF-16LE (ASCII here).
std::vector<std::uint8_t> usb_string(const std::string& s)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * s.size()), kDtString};
    for (const char c : s)
        put16(out, static_cast<std::uint8_t>(c));
    return out;
}
}  // namespace

std::vector<std::uint8_t> device_descriptor()
{
    std::vector<std::uint8_t> d{18, kDtDevice};
    put16(d, 0x0200);
    d.insert(d.end(), {0, 0, 0, 64});  // class, subclass, protocol per interface; ep0 64 bytes
    put16(d, kFtdiVendor);
    put16(d, kFt232hProduct);
    put16(d, kFt232hBcdDevice);
    d.insert(d.end(), {1, 2, 3, 1});  // manufacturer, product, serial; one configuration
    return d;
}

std::vector<std::uint8_t> endpoint_descriptor(std::uint8_t address, bool high_speed)
{
    std::vector<std::uint8_t> e{7, kDtEndpoint, address, kBulk};
    put16(e, high_speed ? kHighSpeedPacket : kFullSpeedPacket);
    e.push_back(0);
    return e;
}

std::vector<std::uint8_t> config_descriptor(bool high_speed)
{
    std::vector<std::uint8_t> c{9, kDtConfig, 0, 0, 1, 1, 0, 0x80, kMaxPower};  // bus powered
    const std::vector<std::uint8_t> interface {
        9, kDtInterface, 0, 0, 2, kVendorClass, kVendorClass, kVendorClass, 2
    };
    c.insert(c.end(), interface.begin(), interface.end());
    for (const std::uint8_t address : {kBulkIn, kBulkOut}) {
        const std::vector<std::uint8_t> e = endpoint_descriptor(address, high_speed);
        c.insert(c.end(), e.begin(), e.end());
    }
    c[2] = static_cast<std::uint8_t>(c.size());
    return c;
}

std::vector<std::uint8_t> string_descriptor(const ChipStrings& strings, std::uint8_t index)
{
    switch (index) {
    case 0: return {4, kDtString, 0x09, 0x04};  // US English
    case 1: return usb_string(strings.manufacturer);
    case 2: return usb_string(strings.product);
    case 3: return usb_string(strings.serial);
    default: return {};
    }
}

std::uint16_t eeprom_checksum(const Eeprom& words)
{
    std::uint16_t sum = 0xAAAA;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        sum ^= words[i];
        sum = static_cast<std::uint16_t>(sum << 1 | sum >> 15);
    }
    return sum;
}

Eeprom eeprom_image(const ChipStrings& strings)
{
    std::array<std::uint8_t, 256> b{};
    b[0x02] = kFtdiVendor & 0xFF;
    b[0x03] = kFtdiVendor >> 8;
    b[0x04] = kFt232hProduct & 0xFF;
    b[0x05] = kFt232hProduct >> 8;
    b[0x06] = kFt232hBcdDevice & 0xFF;
    b[0x07] = kFt232hBcdDevice >> 8;
    b[0x08] = 0x80;  // bus powered
    b[0x09] = kMaxPower;
    b[0x0A] = 0x08;  // the serial number is used
    // ACBUS functions: tristate with pull-up, the chip's defaults for ACBUS0-7.
    for (std::size_t i = 0x18; i < 0x1C; ++i)
        b[i] = 0x00;
    b[0x1E] = 0x56;  // a 93C56
    std::size_t at = 0xA0;
    const std::size_t pointers[] = {0x0E, 0x10, 0x12};
    const std::string* texts[] = {&strings.manufacturer, &strings.product, &strings.serial};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t> s = usb_string(*texts[k]);
        b[pointers[k]] = static_cast<std::uint8_t>(k == 0 ? at : at | 0x80);
        b[pointers[k] + 1] = s[0];
        for (const std::uint8_t byte : s)
            b[at++ & 0xFF] = byte;
    }
    Eeprom words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    words.back() = eeprom_checksum(words);
    return words;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// What the emulated FT232H tells the host about itself, as the chip with a
// programmed EEPROM does: VID 0403, PID 6014, bcdDevice 0x0900 (the FT232H),
// one vendor-specific interface with bulk endpoints 0x81 IN and 0x02 OUT
// (512-byte packets at high speed, 64 at full speed), the strings
// "FTDI", "Single RS232-HS" and a serial number, and the 256-byte EEPROM
// image those come from (FTDI's layout: strings from 0xA0, the checksum in
// the last word).
//
// One departure: the chip's configuration asks for remote wakeup, which
// gadgetfs refuses; here it does not.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint16_t kFt232hProduct = 0x6014;
constexpr std::uint16_t kFt232hBcdDevice = 0x0900;
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint16_t kHighSpeedPacket = 512;
constexpr std::uint16_t kFullSpeedPacket = 64;

struct ChipStrings {
    std::string manufacturer = "FTDI";
    std::string product = "Single RS232-HS";
    std::string serial = "FT000001";
};

std::vector<std::uint8_t> device_descriptor();
// The configuration, its interface and both endpoints, at one speed.
std::vector<std::uint8_t> config_descriptor(bool high_speed);
// An endpoint descriptor as gadgetfs takes it (7 bytes).
std::vector<std::uint8_t> endpoint_descriptor(std::uint8_t address, bool high_speed);
// String descriptor `index` (0: the language list); empty for none.
std::vector<std::uint8_t> string_descriptor(const ChipStrings& strings, std::uint8_t index);

using Eeprom = std::array<std::uint16_t, 128>;
Eeprom eeprom_image(const ChipStrings& strings);
// FTDI's EEPROM checksum of all words but the last.
std::uint16_t eeprom_checksum(const Eeprom& words);

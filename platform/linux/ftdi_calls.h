// SPDX-License-Identifier: GPL-2.0-or-later
// The seam of the few libftdi1 calls the USB bridge uses: start libusb,
// list the FT232H and FT2232H boards on USB, open one channel of one by
// libftdi's description string, and on the channel opened: set the bit
// mode, the latency timer, purge, write, read and the last error's text.
// platform/linux/real_ftdi_calls.h is the one over libftdi1; the tests
// have a double of the chip in virtual time (tests/fake_ftdi.h).
//
// Every call answers as libftdi does: a negative number is a failure,
// whose text error_string() gives; write answers the bytes written, read
// the bytes read, 0 when none came within the chip's latency timer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

// The chips a bridge can be, by USB product id (vendor 0x0403).
constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint16_t kFt232hProduct = 0x6014;
constexpr std::uint16_t kFt2232hProduct = 0x6010;
// ... and by the release number the chip gives (bcdDevice).
constexpr std::uint16_t kFt232hRelease = 0x0900;
constexpr std::uint16_t kFt2232hRelease = 0x0700;

// libftdi's channels of an FT2232H (its INTERFACE_A, INTERFACE_B).
constexpr int kChannelA = 1;
constexpr int kChannelB = 2;

// libftdi's bit modes (its BITMODE_RESET, BITMODE_MPSSE).
constexpr std::uint8_t kBitmodeReset = 0x00;
constexpr std::uint8_t kBitmodeMpsse = 0x02;

// One board on USB, as the kernel shows it: found without opening it.
struct FtdiDevice {
    std::uint16_t vendor = kFtdiVendor;
    std::uint16_t product = 0;
    std::uint16_t release = 0;  // bcdDevice, the chip: 0x0900 FT232H, 0x0700 FT2232H
    std::uint8_t bus = 0;       // USB bus number
    std::uint8_t address = 0;   // device address on that bus (libftdi's d:BUS/DEVICE)
    std::string ports;          // the bus and port path: "1-2.3"
    std::string serial;         // empty: none, or not readable
    // The kernel driver on each of its interfaces (channels A, B): ftdi_sio,
    // usbfs (a program that claimed it), empty: none.
    std::vector<std::string> drivers;
    bool may_open = false;  // the user may open its node, /dev/bus/usb/BBB/DDD
};

// One channel opened, in this program alone: libusb has claimed it.
class FtdiChannel {
public:
    virtual ~FtdiChannel() = default;  // closes it
    // The board it is on.
    virtual const FtdiDevice& device() const = 0;
    virtual int set_bitmode(std::uint8_t mask, std::uint8_t mode) = 0;
    virtual int set_latency_timer(std::uint8_t ms) = 0;
    // Drops what either direction's buffer of the chip holds.
    virtual int purge() = 0;
    virtual int write(const std::uint8_t* data, int size) = 0;
    virtual int read(std::uint8_t* data, int size) = 0;
    virtual std::string error_string() = 0;
};

class FtdiCalls {
public:
    virtual ~FtdiCalls() = default;
    // Starts libusb, once: nothing before this touches USB.
    virtual Error start() = 0;
    // The FT232H and FT2232H boards on USB, in libusb's order.
    virtual Result<std::vector<FtdiDevice>> list() = 0;
    // Opens `channel` of the board that libftdi's `description` names
    // (d:BUS/DEVICE, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL). The
    // error's code: ENODEV no such board, EACCES the user may not open it,
    // EBUSY another driver or program holds it, EINVAL a description
    // libftdi does not take, EIO anything else; its reason is libftdi's.
    virtual Result<std::unique_ptr<FtdiChannel>> open(const std::string& description, int channel) = 0;
};

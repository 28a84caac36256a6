// SPDX-License-Identifier: GPL-2.0-or-later
// How a user names a USB bridge with --device, and how messages and
// --list name one:
//   ftdi              the first FT232H or FT2232H found
//   ftdi:SERIAL       the one with that serial number
//   ftdi:d:BUS/DEVICE, ftdi:i:VID:PID, ftdi:i:VID:PID:INDEX,
//   ftdi:s:VID:PID:SERIAL
//                     libftdi's own description strings, passed to it
// and after any of them /A or /B, the channel of an FT2232H (A when none
// is given). A bridge is named back by its serial number, or by its bus
// and address where it has none: "ftdi:FT1ZQ3AB", "ftdi:d:001/005", with
// the channel for an FT2232H: "ftdi:FT4KX9PQ/B".
#pragma once
#include <string>

#include "platform/error.h"
#include "platform/linux/ftdi_calls.h"

struct BridgeName {
    std::string description;  // libftdi's d:, i: or s: form; empty: by serial, or the first
    std::string serial;       // a plain serial number; empty: the first (or by description)
    int channel = kChannelA;
};

// Whether --device=DEVICE names a bridge: "ftdi", or "ftdi:..." or "ftdi/...".
bool is_bridge_name(const std::string& device);

// The bridge --device names; EINVAL with the reason when it names none.
Result<BridgeName> parse_bridge_name(const std::string& device);

// The name messages and --list give channel `channel` of `board`.
std::string bridge_name(const FtdiDevice& board, int channel);

// "FT232H", "FT2232H", or the chip's release number.
std::string chip_name(const FtdiDevice& board);
bool is_ft2232h(const FtdiDevice& board);
bool has_mpsse(const FtdiDevice& board);

// libftdi's d:BUS/DEVICE of a board, and its node under /dev/bus/usb.
std::string bus_description(const FtdiDevice& board);
std::string usb_node(const FtdiDevice& board);

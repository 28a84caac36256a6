// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/ftdi_name.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace {
constexpr char kPrefix[] = "ftdi";
constexpr char kForms[] = "d:BUS/DEVICE, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL or a serial number";

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

std::string three_digits(unsigned v)
{
    char s[8];
    std::snprintf(s, sizeof s, "%03u", v);
    return s;
}
}  // namespace

bool is_bridge_name(const std::string& device)
{
    return device == kPrefix || starts_with(device, std::string(kPrefix) + ":") ||
           starts_with(device, std::string(kPrefix) + "/");
}

Result<BridgeName> parse_bridge_name(const std::string& device)
{
    if (!is_bridge_name(device))
        return Error(EINVAL, device + " names no USB bridge (ftdi, or ftdi: and " + kForms + ")");
    BridgeName name;
    std::string rest = device.substr(std::string(kPrefix).size());
    const std::size_t n = rest.size();
    // A channel is a letter: d:BUS/DEVICE ends in a digit.
    if (n >= 2 && rest[n - 2] == '/' && std::isalpha(static_cast<unsigned char>(rest[n - 1])) != 0) {
        const char c = rest[n - 1];
        if (c != 'A' && c != 'a' && c != 'B' && c != 'b')
            return Error(EINVAL, device + ": the channel after / is A or B");
        name.channel = c == 'A' || c == 'a' ? kChannelA : kChannelB;
        rest.resize(n - 2);
    }
    if (rest.empty())
        return name;
    if (rest[0] != ':')
        return Error(EINVAL, device + " names no USB bridge (ftdi, or ftdi: and " + kForms + ")");
    rest.erase(0, 1);
    if (rest.empty())
        return Error(EINVAL, device + ": after ftdi: comes " + kForms);
    if (rest.size() >= 2 && rest[1] == ':' && (rest[0] == 'd' || rest[0] == 'i' || rest[0] == 's'))
        name.description = rest;
    else
        name.serial = rest;
    return name;
}

bool is_ft2232h(const FtdiDevice& board) { return board.release == kFt2232hRelease; }
bool has_mpsse(const FtdiDevice& board) { return board.release == kFt232hRelease || is_ft2232h(board); }

std::string chip_name(const FtdiDevice& board)
{
    if (board.release == kFt232hRelease)
        return "FT232H";
    if (is_ft2232h(board))
        return "FT2232H";
    char s[16];
    std::snprintf(s, sizeof s, "0x%04X", static_cast<unsigned>(board.release));
    return std::string("chip ") + s;
}

std::string bus_description(const FtdiDevice& board)
{
    return "d:" + three_digits(board.bus) + "/" + three_digits(board.address);
}

std::string usb_node(const FtdiDevice& board)
{
    return "/dev/bus/usb/" + three_digits(board.bus) + "/" + three_digits(board.address);
}

std::string bridge_name(const FtdiDevice& board, int channel)
{
    std::string name = std::string(kPrefix) + ":" + (board.serial.empty() ? bus_description(board) : board.serial);
    if (is_ft2232h(board))
        name += channel == kChannelB ? "/B" : "/A";
    return name;
}

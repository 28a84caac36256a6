// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/ftdi_backend.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/ftdi_lines.h"
#include "platform/word_list.h"

namespace {
constexpr char kNoBridge[] = "no FT232H (0403:6014) or FT2232H (0403:6010) on USB";
constexpr char kSeeList[] = "lpterm --list shows the bridges there are";

std::string permission_fix()
{
    return std::string("the udev rule ") + kUdevRule +
           " lets the user at the seat and the plugdev group open FT232H and FT2232H boards; with it in place run  " +
           kUdevReload + "  and plug the bridge in again";
}

// A bridge as messages describe it: "ftdi:FT1ZQ3AB (FT232H at USB 1-4)".
std::string described(const FtdiDevice& board, int channel)
{
    return bridge_name(board, channel) + " (" + chip_name(board) + " at USB " + board.ports + ")";
}

std::string driver_of(const FtdiDevice& board, int channel)
{
    const auto i = static_cast<std::size_t>(channel - 1);
    return i < board.drivers.size() ? board.drivers[i] : std::string();
}

// Why opening a channel failed, and what to do.
Error open_failed(const std::string& what, const std::string& node, const std::string& driver, const Error& e)
{
    switch (e.code()) {
    case EACCES: return Error(EACCES, what + ": the user may not open " + node + ": " + permission_fix());
    case EBUSY:
        if (driver == "ftdi_sio")
            return Error(EBUSY,
                         what + " is busy: it cannot be taken from the kernel's ftdi_sio driver (" + e.text() + ")");
        return Error(EBUSY, what + " is busy: another program has it (" + e.text() + ")");
    case ENODEV: return Error(ENODEV, what + " is not there: " + kSeeList);
    case EINVAL:
        return Error(EINVAL, what + ": libftdi takes no such description (d:BUS/DEVICE, i:VID:PID, i:VID:PID:INDEX, "
                                    "s:VID:PID:SERIAL)");
    default: return Error(e.code(), what + ": " + e.text());
    }
}

const FtdiDevice* find_board(const std::vector<FtdiDevice>& boards, const FtdiDevice& like)
{
    for (const FtdiDevice& b : boards)
        if (b.bus == like.bus && b.address == like.address)
            return &b;
    return nullptr;
}
}  // namespace

Result<std::vector<FtdiDevice>> FtdiBackend::boards()
{
    if (Error e = give_up_(); e.failed())
        return Error(e.code(), "cannot give up the program's privileges before libusb starts: " + e.text());
    if (Error e = calls_.start(); e.failed())
        return Error(e.code(), "cannot start libusb: " + e.text());
    Result<std::vector<FtdiDevice>> found = calls_.list();
    if (!found.ok())
        return Error(found.error.code(), "cannot list the USB devices: " + found.error.text());
    return found;
}

// The lines of an opened channel, started; `listed` says what the kernel
// had on it before.
Result<Reached> FtdiBackend::started(std::unique_ptr<FtdiChannel> channel, const std::vector<FtdiDevice>& listed,
                                     int number)
{
    FtdiDevice board = channel->device();
    if (const FtdiDevice* before = find_board(listed, board)) {
        board.drivers = before->drivers;
        if (board.serial.empty())
            board.serial = before->serial;
    }
    const std::string name = bridge_name(board, number);
    if (!has_mpsse(board))
        return Error(ENODEV, name + " is a " + chip_name(board) +
                                 ", which has no MPSSE: lpterm needs an FT232H or "
                                 "FT2232H");
    auto lines = std::make_unique<FtdiLines>(std::move(channel), clock_);
    if (Error e = lines->start(); e.failed())
        return Error(e.code(), described(board, number) + ": " + e.text());
    std::vector<std::string> notes;
    if (driver_of(board, number) == "ftdi_sio")
        notes.push_back("Note: " + name +
                        ": taken from the kernel's ftdi_sio driver, which stays detached (its ttyUSB port is gone) "
                        "until the bridge is plugged in again.");
    return Reached{std::move(lines), described(board, number), std::move(notes), name};
}

Result<Reached> FtdiBackend::open_board(const FtdiDevice& board, int channel)
{
    const std::string what = described(board, channel);
    if (!has_mpsse(board))
        return Error(ENODEV, what + " has no MPSSE: lpterm needs an FT232H or FT2232H");
    if (channel == kChannelB && !is_ft2232h(board))
        return Error(ENODEV, bridge_name(board, kChannelA) + "/B: an " + chip_name(board) + " has one channel, A");
    Result<std::unique_ptr<FtdiChannel>> opened = calls_.open(bus_description(board), channel);
    if (!opened.ok())
        return open_failed(what, usb_node(board), driver_of(board, channel), opened.error);
    return started(std::move(opened.value), {board}, channel);
}

Result<Reached> FtdiBackend::open_description(const BridgeName& name, const std::string& device,
                                              const std::vector<FtdiDevice>& listed)
{
    Result<std::unique_ptr<FtdiChannel>> opened = calls_.open(name.description, name.channel);
    if (!opened.ok()) {
        // Which node was refused, where the description names one.
        std::string node = "its node in /dev/bus/usb";
        for (const FtdiDevice& b : listed)
            if (name.description == bus_description(b))
                node = usb_node(b);
        return open_failed(device, node, {}, opened.error);
    }
    return started(std::move(opened.value), listed, name.channel);
}

Result<Reached> FtdiBackend::open_device(const std::string& device, PortPlace& place)
{
    Result<BridgeName> name = parse_bridge_name(device);
    if (!name.ok())
        return name.error;
    Result<std::vector<FtdiDevice>> listed = boards();
    if (!listed.ok())
        return Error(listed.error.code(), device + ": " + listed.error.text());
    Result<Reached> r;
    if (!name.value.description.empty()) {
        r = open_description(name.value, device, listed.value);
    } else {
        const FtdiDevice* board = nullptr;
        for (const FtdiDevice& b : listed.value)
            if (board == nullptr && (name.value.serial.empty() || b.serial == name.value.serial))
                board = &b;
        if (board == nullptr && name.value.serial.empty())
            return Error(ENODEV, device + ": " + kNoBridge);
        if (board == nullptr)
            return Error(ENODEV, device + ": no FT232H or FT2232H with the serial number " + name.value.serial +
                                     " on USB: " + kSeeList);
        r = open_board(*board, name.value.channel);
    }
    if (r.ok())
        place = PortPlace{r.value.name, 0};
    return r;
}

// The first bridge there is that opens: channel A of each in turn.
Result<Reached> FtdiBackend::reach(const PortPlace& /*place*/, const std::vector<Tried>& /*earlier*/)
{
    Result<std::vector<FtdiDevice>> listed = boards();
    if (!listed.ok())
        return listed.error;
    if (listed.value.empty())
        return Error(ENODEV, kNoBridge);
    Error why;
    std::vector<std::string> reasons;
    for (const FtdiDevice& board : listed.value) {
        Result<Reached> r = open_board(board, kChannelA);
        if (r.ok())
            return r;
        reasons.push_back(r.error.text());
        why = r.error;
    }
    return Error(why.code(), joined(reasons, "; "));
}

std::vector<PortListing> FtdiBackend::listing()
{
    std::vector<PortListing> list;
    Result<std::vector<FtdiDevice>> listed = boards();
    if (!listed.ok()) {
        unlisted_ = listed.error;
        return list;
    }
    if (listed.value.empty())
        unlisted_ = Error(ENODEV, kNoBridge);
    bool probe_place_given = false;
    for (const FtdiDevice& board : listed.value) {
        for (const int channel : {kChannelA, kChannelB}) {
            if (channel == kChannelB && !is_ft2232h(board))
                continue;
            const std::string driver = driver_of(board, channel);
            PortListing l;
            l.node = bridge_name(board, channel);
            l.fields = {{"chip", chip_name(board)},
                        {"serial", board.serial.empty() ? "none" : board.serial},
                        {"usb", board.ports},
                        {"device", bus_description(board)},
                        {"driver", driver.empty() ? "none" : driver},
                        {"access", board.may_open ? "yes" : "no:permissions"}};
            l.usable = board.may_open && driver != "usbfs" && has_mpsse(board);
            // The one the probe takes: channel A of the first that opens.
            if (l.usable && channel == kChannelA && !probe_place_given) {
                l.place = kProbePlace;
                probe_place_given = true;
            }
            list.push_back(std::move(l));
        }
    }
    return list;
}

std::string FtdiBackend::none_listed() { return unlisted_.failed() ? unlisted_.text() : std::string(); }

// SPDX-License-Identifier: GPL-2.0-or-later
// The USB bridge backend: an FT232H or FT2232H in MPSSE mode as the port
// (platform/linux/ftdi_lines.h), through libftdi1 (platform/linux/ftdi_calls.h).
//
// Its one place in the probe order is "ftdi", after the PC's own ports:
// there it takes the first FT232H, or channel A of the first FT2232H, that
// it can open, in libusb's order. --device=ftdi... names one
// (platform/linux/ftdi_name.h); there is no port argument for it. --list
// shows every channel of every bridge.
//
// Before libusb starts (it reads the environment), every privilege the
// program was started with is given up: a set-user-ID lpterm opens a
// bridge as its user, whom the package's udev rule lets in. libftdi takes
// the channel from the kernel's ftdi_sio driver, which stays detached until
// the bridge is plugged in again; start-up says so when it was bound.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/linux/ftdi_calls.h"
#include "platform/linux/ftdi_name.h"
#include "platform/port_backend.h"

// The udev rule the package installs, and how to make udev read it.
constexpr char kUdevRule[] = "/usr/lib/udev/rules.d/60-lpterm-ftdi.rules";
constexpr char kUdevReload[] = "sudo udevadm control --reload-rules && sudo udevadm trigger";
constexpr char kProbePlace[] = "ftdi";

class FtdiBackend : public PortBackend {
public:
    FtdiBackend(FtdiCalls& calls, Clock& clock, std::function<Error()> give_up_privileges)
        : calls_(calls), clock_(clock), give_up_(std::move(give_up_privileges))
    {}

    std::string_view name() const override { return "ftdi"; }
    std::vector<PortPlace> places() override { return {PortPlace{kProbePlace, 0}}; }
    std::optional<PortPlace> argument_place(const char* /*text*/) override { return std::nullopt; }
    std::string refusal_hint(const char* /*text*/) override { return {}; }
    bool takes_device(const std::string& device) override { return is_bridge_name(device); }
    Result<Reached> open_device(const std::string& device, PortPlace& place) override;
    Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& earlier) override;
    std::vector<PortListing> listing() override;
    std::string none_listed() override;

private:
    Result<std::vector<FtdiDevice>> boards();
    Result<Reached> open_board(const FtdiDevice& board, int channel);
    Result<Reached> open_description(const BridgeName& name, const std::string& device,
                                     const std::vector<FtdiDevice>& listed);
    Result<Reached> started(std::unique_ptr<FtdiChannel> channel, const std::vector<FtdiDevice>& listed, int number);

    FtdiCalls& calls_;
    Clock& clock_;
    std::function<Error()> give_up_;
    Error unlisted_;  // why listing() found none
};

// SPDX-License-Identifier: GPL-2.0-or-later
// The PortIo and PortFinder of lpterm: real parallel ports under Linux.
//
// A port is reached lazily, at the first access to its base: first through
// ppdev (the /dev/parportN whose base-addr names the address), and when that
// fails through direct port I/O. Each attempt is kept with the reasons its
// backends failed, so that a failed probe can be explained. Once start-up has
// chosen a port, use_port lets go of the others (their ppdev descriptors are
// closed, their ioperm grants given back) and gives back every privilege.
// Addresses map to a reached base as data (+0), status (+1), control (+2)
// and ECR (+0x402); any other address is taken as a new base.
//
// Direct port I/O is used only where ioperm reaches (registers up to 0x3FF),
// never beside a program that holds the port through ppdev, and on a port
// the kernel's driver lists only by real root: started
// set-user-ID or with a file capability, lpterm never drives a port beside
// the driver or program that holds it.
#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/linux/direct_port.h"
#include "platform/linux/parport_map.h"
#include "platform/linux/port_backend.h"
#include "platform/linux/sys_calls.h"
#include "platform/port_finder.h"
#include "platform/port_io.h"
#include "platform/unique_fd.h"

class LinuxPortIo : public PortIo, public PortFinder {
public:
    // Warnings about the chosen port go to `notes`; direct port I/O locks
    // its port in `lock_dir`.
    LinuxPortIo(SysCalls& sys, std::FILE* notes, std::string lock_dir = kLockDir)
        : sys_(sys), notes_(notes), lock_dir_(std::move(lock_dir))
    {}

    void out(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t in(std::uint16_t address) override;
    const char* failure() const override;

    std::vector<std::uint16_t> listed_bases() override;
    std::string refused_port_hint(std::uint16_t base) override;
    void explain_probe(std::FILE* err) override;
    Result<std::uint16_t> use_device(const std::string& device) override;
    Error use_port(std::uint16_t base) override;
    std::vector<PortListing> port_listing() override;
    Error give_up_privileges() override;

private:
    struct Attempt {
        std::uint16_t base = 0;
        std::optional<ParportInfo> info;       // the kernel's port at this base
        std::unique_ptr<PortBackend> backend;  // null: unreachable
        bool via_ppdev = false;
        std::string ppdev_reason;   // why ppdev failed
        std::string direct_reason;  // why direct I/O failed
    };

    Attempt& attempt_for(std::uint16_t address, Reg& reg);
    Attempt& reach(std::uint16_t base);
    const std::vector<ParportInfo>& parports();
    bool privileged();
    void reach_directly(Attempt& a);
    Result<ParportInfo> find_device(int path_fd, const std::string& device);
    std::string access_of(const ParportInfo& p);
    std::string no_device_reason();
    std::vector<std::string> explanation(const Attempt& a) const;
    void warn_about(const Attempt& a);

    SysCalls& sys_;
    std::FILE* notes_;
    std::string lock_dir_;
    std::optional<std::vector<ParportInfo>> parports_;  // read at the first access
    std::vector<std::unique_ptr<Attempt>> attempts_;    // in the order of first access
    Attempt* chosen_ = nullptr;
    bool root_start_ = false;  // started set-user-ID root by another user
};

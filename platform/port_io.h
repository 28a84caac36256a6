// SPDX-License-Identifier: GPL-2.0-or-later
// Access to the PC's I/O address space as the parallel port sees it: the data
// register at a port's base, control at base + 2, the ECP extended control
// register at base + 0x402. Probing tries several bases, so every access names
// its full address.
//
// A real port can be out of reach or fail; the three calls after in() let
// start-up and the main loop say so. Their defaults suit a port that is
// always there, as the simulated one is.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/port_listing.h"

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual void out(std::uint16_t address, std::uint8_t value) = 0;
    virtual std::uint8_t in(std::uint16_t address) = 0;

    // The port at `base` is the one chosen: reach it (a port given on the
    // command line is first touched here), let go of the others. False, with
    // the reason, when it cannot be reached.
    virtual bool use_port(std::uint16_t /*base*/, std::string& /*reason*/) { return true; }

    // No probed address answered: say on `err` what was tried, why each
    // attempt failed and how to fix it.
    virtual void explain_probe(std::FILE* /*err*/) {}

    // Why an access to the chosen port failed, or null. After a failure the
    // port does nothing more.
    virtual const char* failure() const { return nullptr; }

    // The bases of the ports the system knows (the kernel lists), in its
    // order: the port argument accepts them, probing tries them last.
    virtual std::vector<std::uint16_t> listed_bases() { return {}; }

    // The port behind a device node, reached: its base. False, with the
    // reason (naming `device`) and its fix, when it cannot be used.
    virtual bool use_device(const std::string& device, std::uint16_t& /*base*/, std::string& reason)
    {
        reason = device + ": this port has no device nodes";
        return false;
    }

    // The line that follows the refusal of `base` as a port argument: where
    // the ports there are can be seen. Empty: none.
    virtual std::string refused_port_hint(std::uint16_t /*base*/) { return {}; }

    // The known ports as --list shows them, touching none of them.
    virtual std::vector<PortListing> port_listing() { return {}; }

    // Gives back every privilege the program was started with, before
    // anything is looked at for the user (--list). False, with the reason,
    // when it cannot.
    virtual bool give_up_privileges(std::string& /*reason*/) { return true; }
};

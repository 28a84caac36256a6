// SPDX-License-Identifier: GPL-2.0-or-later
// Finding and choosing the parallel port: the ports the system knows, why a
// probe found none, the port behind a device node, and the choice itself,
// after which the other ports are let go. The registers are PortIo's.
//
// The privileges a set-user-ID start brings serve only this search: choosing
// a port gives them back, and --list gives them back before it looks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/port_listing.h"

class PortFinder {
public:
    virtual ~PortFinder() = default;

    // The bases of the ports the system knows (the kernel lists), in its
    // order: the port argument accepts them, probing tries them last.
    virtual std::vector<std::uint16_t> listed_bases() = 0;

    // The line that follows the refusal of `base` as a port argument: where
    // the ports there are can be seen. Empty: none.
    virtual std::string refused_port_hint(std::uint16_t base) = 0;

    // No probed address answered: say on `err` what was tried, why each
    // attempt failed and how to fix it.
    virtual void explain_probe(std::FILE* err) = 0;

    // The port behind a device node, reached: its base. The error's reason
    // names `device` and says how to fix it.
    virtual Result<std::uint16_t> use_device(const std::string& device) = 0;

    // The port at `base` is the one chosen: reach it (a port given on the
    // command line is first touched here), let go of the others and give
    // back every privilege. The error's reason says why it cannot be had.
    virtual Error use_port(std::uint16_t base) = 0;

    // The known ports as --list shows them, touching none of them.
    virtual std::vector<PortListing> port_listing() = 0;

    // Gives back every privilege the program was started with, before
    // anything is looked at for the user (--list).
    virtual Error give_up_privileges() = 0;
};

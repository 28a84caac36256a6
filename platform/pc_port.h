// SPDX-License-Identifier: GPL-2.0-or-later
// What the backends of the PC's own parallel port share (ppdev, direct
// port I/O, the simulated port): a port is found by its base address, the
// three classic bases first, then the ones the system lists; a port
// argument is a base in scanf's "%x" form, of which the low 16 bits count,
// taken when it is one of the three or a listed one. Messages name a port
// by its base, "0x0378".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/port_backend.h"
#include "platform/port_listing.h"

inline constexpr std::uint16_t lpt_candidates[] = {0x378, 0x278, 0x3BC};

bool is_candidate_port(std::uint16_t base);

// The candidates in table order, then the other bases of `listed`, in its
// order.
std::vector<std::uint16_t> probing_order(const std::vector<std::uint16_t>& listed);

std::string hex4(std::uint16_t value);

// The place of the port at `base`; the places of probing_order(listed).
PortPlace pc_place(std::uint16_t base);
std::vector<PortPlace> pc_places(const std::vector<std::uint16_t>& listed);

// The base a port argument names; none when the text holds no hex digit.
std::optional<std::uint16_t> argument_base(const char* text);
// The place of a port argument that names a candidate or a listed base.
std::optional<PortPlace> pc_argument_place(const char* text, const std::vector<std::uint16_t>& listed);

// A port's line of --list.
struct PcListing {
    std::string node;
    std::uint16_t base = 0;
    std::uint16_t ecp = 0;  // 0: none
    std::string modes;
    std::vector<std::string> holders;
    std::string access = "yes";  // or no: and why (no-node, group-lp, permissions)
    std::string lpterm_access;   // set-user-ID root only: whether lpterm itself may open the node
    bool usable = false;
};
PortListing pc_listing(const PcListing& port);

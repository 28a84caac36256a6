// SPDX-License-Identifier: GPL-2.0-or-later
// One way of reaching a port: a row of the table of backends
// (platform/port_table.h), with files of its own. A row says how a user
// names its ports (a port argument, --device=...), which places it tries
// when the program probes, how it reaches the port at a place, and how
// --list shows its ports. Several rows may offer one place (ppdev and
// direct I/O both reach the port at 0x0378): the table tries them in its
// order there, and the first that reaches the port serves.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/port_lines.h"
#include "platform/port_listing.h"

// Where a port can be: its name as messages show it ("0x0378"), and a key
// of the rows that share such places (a PC port's base). Places of one name
// are one place.
struct PortPlace {
    std::string name;
    std::uint32_t key = 0;
    bool operator==(const PortPlace& other) const { return name == other.name; }
};

// A port reached: its lines; what was reached, where a backend names it
// ("/dev/parport0"), for the explanation of a port that does not answer;
// what the user should be told when it is the port chosen; the name
// messages give it, where that is not its place's (a place that stands for
// whichever port is found there first).
struct Reached {
    std::unique_ptr<PortLines> lines;
    std::string label;
    std::vector<std::string> notes;
    std::string name = {};
};

// Why a row before this one could not reach the port at the same place.
struct Tried {
    std::string backend;
    Error why;
};

class PortBackend {
public:
    virtual ~PortBackend() = default;

    // How explanations name it: "ppdev", "direct I/O".
    virtual std::string_view name() const = 0;

    // The places it tries when the program probes, in the probe order.
    virtual std::vector<PortPlace> places() = 0;

    // The place the command line's port argument names, where this row
    // reaches ports by such a name.
    virtual std::optional<PortPlace> argument_place(const char* text) = 0;
    // The line that follows the refusal of an argument no row takes;
    // empty: none.
    virtual std::string refusal_hint(const char* text) = 0;

    // Whether --device=DEVICE names one of its ports.
    virtual bool takes_device(const std::string& device) = 0;
    // That port, reached, and its place; the error's reason names `device`
    // and says how to fix it.
    virtual Result<Reached> open_device(const std::string& device, PortPlace& place) = 0;

    // Reaches the port at `place`. The error's reason says why not, and how
    // to fix it.
    virtual Result<Reached> reach(const PortPlace& place, const std::vector<Tried>& earlier) = 0;

    // Its ports as --list shows them, touching none; the rows' entries of
    // one place make one line.
    virtual std::vector<PortListing> listing() = 0;
    // What to do when no row lists a port; empty: nothing to say.
    virtual std::string none_listed() = 0;
};

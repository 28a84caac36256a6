// SPDX-License-Identifier: GPL-2.0-or-later
// The table of backends: choosing the port, probing, explaining a failed
// probe and --list, each a walk over the rows (platform/port_backend.h) in
// the table's order; none of them knows a backend.
//
// Probing takes the places of every row, in the rows' order, each place
// once; at each, the rows that offer it try to reach the port, in table
// order, until one does; a port reached must then answer: its data lines
// read back what the PC drives (0x55, then 0xAA). The first that answers is
// the port. Every attempt is kept, so that a probe that found none can say
// what was tried and why each failed.
//
// Once the port is chosen, use() gives back every privilege the program was
// started with and tells the user what the chosen backend has to say.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/port_backend.h"
#include "platform/port_lines.h"
#include "platform/port_listing.h"

// The port chosen: its lines, and its name as messages show it.
struct ChosenPort {
    std::unique_ptr<PortLines> lines;
    std::string name;
    std::vector<std::string> notes;
};

class PortTable {
public:
    // `give_up_privileges`: what a start with more privileges than the user
    // has gives back; `notes`: where the chosen port's notes go.
    PortTable(std::vector<PortBackend*> rows, std::function<Error()> give_up_privileges, std::FILE* notes)
        : rows_(std::move(rows)), give_up_(std::move(give_up_privileges)), notes_(notes)
    {}

    // The place a port argument names. Not taken: an error whose reason is
    // the line that follows the refusal (empty: none).
    Result<PortPlace> argument_place(const char* text);
    // The port at `place`, unprobed: its rows tried in order; the error's
    // reason is each one's, "ppdev: ...; direct I/O: ...".
    Result<ChosenPort> reach(const PortPlace& place);
    // The first port in the probe order that is reached and answers.
    // ENODEV when none: explain_probe() says why.
    Result<ChosenPort> find_port();
    // The port --device names.
    Result<ChosenPort> open_device(const std::string& device);
    // The port is the one chosen: every privilege given back, then its
    // notes told.
    Error use(PortLines& lines, const std::vector<std::string>& notes);

    // On `err`, for a probe that found nothing: what was tried, why each
    // attempt failed and how to fix it.
    void explain_probe(std::FILE* err) const;

    // The ports as --list shows them, the default marked. An error whose
    // reason says what to do when there is none.
    Result<std::vector<PortListing>> listing();

    Error give_up_privileges() { return give_up_(); }

    // The rows' names, in the table's order: "ppdev", "direct I/O", ...
    std::vector<std::string> backend_names() const;

private:
    struct Attempt {
        PortPlace place;
        std::vector<std::string> lines;  // one per row tried: "ppdev: why"
    };
    std::vector<PortPlace> probe_order();
    Result<ChosenPort> reach_at(const PortPlace& place, bool probing);

    std::vector<PortBackend*> rows_;
    std::function<Error()> give_up_;
    std::FILE* notes_;
    std::vector<Attempt> attempts_;
};

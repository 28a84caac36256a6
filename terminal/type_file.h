// SPDX-License-Identifier: GPL-2.0-or-later
// How the command line types a file into the device: --send, --load and the
// scripts of --upload and --verify all go through type_file, so each has
// the same rule for a line another action left open.
//
// The input file has been opened as the main loop's (feed_file, or
// start_feed for the upload script). When the device holds an unfinished
// line (keys without a carriage return, a file without a last line end),
// a carriage return is typed first, so that the file's first line is not
// joined to it, and a note on standard error says so. Then the main loop's
// turns feed the file while more() holds. What was typed of the file is
// counted, for the summaries.
//
// Fast mode goes on from a TUR file into the next TUR file, whose own
// markers rule it, and into keys; a file of any other kind starts at the
// normal pace (starting_countdown), so that an action never types an APL
// text or a script faster than the device was shown to take it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "terminal/session.h"

struct Typed {
    int status = 0;           // 0, or 1: the port was lost or an internal error ended the run
    std::uint64_t bytes = 0;  // bytes taken from the file
    std::uint64_t lines = 0;  // carriage returns typed from it
};

Typed type_file(Session& s, const std::function<bool()>& more);

// The fast-mode countdown an action's file of `kind` starts with.
int starting_countdown(const Session& s, FileKind kind);

// After --send's file: its last line had no line end, so a carriage return
// is typed after it, and a note says so. True when one was typed.
bool end_last_line(Session& s, const std::string& shown_name);

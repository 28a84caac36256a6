// SPDX-License-Identifier: GPL-2.0-or-later
// Line input for the dialogs: the console echoes and edits the line, the
// program sees it when Enter is pressed.
#pragma once
#include <cstddef>
#include <string>

// What else an answer throws away besides the rest of its own line, which
// always goes.
enum class Typeahead {
    Keep,     // keys typed after the Enter wait for the next read
    Discard,  // on a terminal, everything else typed ahead goes too; the
              // lines of a script (a pipe or a file) are all read in turn
};

class LineInput {
public:
    virtual ~LineInput() = default;
    // Reads one line and keeps at most max_chars characters of it, its end
    // as a line feed included when it fits (as fgets with a buffer of
    // max_chars + 1);
    // the rest of that line is discarded, and with Typeahead::Discard what
    // else was typed ahead. Returns false at end of input when nothing was
    // read.
    virtual bool read_line(std::string& line, std::size_t max_chars, Typeahead after) = 0;
};

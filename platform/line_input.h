// Line input for the dialogs: the console echoes and edits the line, the
// program sees it when Enter is pressed.
#pragma once
#include <cstddef>
#include <string>

class LineInput {
public:
    virtual ~LineInput() = default;
    // Reads one line and keeps at most max_chars characters of it, the line
    // feed included when it fits (as fgets with a buffer of max_chars + 1);
    // the rest of that line is discarded. Returns false at end of input when
    // nothing was read.
    virtual bool read_line(std::string& line, std::size_t max_chars) = 0;
    // Throws away whatever else has been typed ahead and not yet read.
    virtual void discard_typeahead() = 0;
};

// The Linux console as keyboard and line input. (Placeholder: raw bytes of
// standard input, no terminal handling yet.)
#pragma once
#include "platform/keyboard.h"
#include "platform/line_input.h"

class LinuxConsole : public Keyboard, public LineInput {
public:
    int read_key() override;
    bool key_waiting() override;
    bool read_line(std::string& line, std::size_t max_chars) override;
    void discard_typeahead() override {}
};

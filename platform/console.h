// SPDX-License-Identifier: GPL-2.0-or-later
// The console as the core sees it: two output streams (standard output and
// standard error in the programs, captured in tests), the keyboard, line
// input for the dialogs, and how outside bytes are shown on each stream.
#pragma once
#include <cstdio>

#include "platform/keyboard.h"
#include "platform/line_input.h"
#include "platform/shown_text.h"

struct Console {
    std::FILE* out;
    std::FILE* err;
    Keyboard& keys;
    LineInput& lines;
    // How outside bytes are shown on each stream, decided at start-up.
    TextStyle out_style = TextStyle::raw;
    TextStyle err_style = TextStyle::raw;
};

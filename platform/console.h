// SPDX-License-Identifier: GPL-2.0-or-later
// The console as the core sees it: two output streams (standard output and
// standard error in the programs, captured in tests), the keyboard, line
// input for the dialogs and the directory search behind the file menu.
#pragma once
#include <cstdio>

#include "platform/dir_search.h"
#include "platform/keyboard.h"
#include "platform/line_input.h"

struct Console {
    std::FILE* out;
    std::FILE* err;
    Keyboard& keys;
    LineInput& lines;
    DirSearch& dir;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// Kind of the last file opened, taken from its extension. It decides the TUR
// markers, the $ references of APL files, the longer carriage-return hold of
// BAS files and the format an upload is saved in. Never reset when a file ends.
#pragma once

enum FileKind : int {
    KIND_NONE = 0,  // the dialog was cancelled
    KIND_TUR = 1,
    KIND_APL = 2,
    KIND_BAS = 3,
    KIND_BIN = 4,
    KIND_OTHER = 5,
};

// SPDX-License-Identifier: GPL-2.0-or-later
// A save in place: the chosen file itself opened at the dialog, and at the
// commit the image checked against the file size limit and given room
// before any old byte is replaced, then written, the file cut to its
// length, flushed to disk and closed.
#pragma once
#include <sys/stat.h>

#include "files/replace_file.h"
#include "platform/error.h"

// The chosen file `r.name` in `r.dir` opened, checked to be the file `old`
// that was looked at.
Error open_in_place(const struct stat& old, Replacement& r);

// On a failure the file is as it was when the image is past the file size
// limit or finds no room, and holds whatever part of the image was written
// after a later failure.
Error write_in_place(Replacement& r);

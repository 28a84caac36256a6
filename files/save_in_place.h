// SPDX-License-Identifier: GPL-2.0-or-later
// A save in place: the chosen file itself opened at the dialog, and at the
// commit the image checked against the file size limit and given room
// before any old byte is replaced, then written, the file cut to its
// length, flushed to disk and closed.
#pragma once
#include <sys/stat.h>

#include "files/replace_file.h"

// The chosen file `r.name` in `r.dir` opened, checked to be the file `old`
// that was looked at. False with errno set.
bool open_in_place(const struct stat& old, Replacement& r);

// False with errno set: the file as it was when the image is past the
// file size limit or finds no room, holding whatever part of the image was
// written after a later failure.
bool write_in_place(Replacement& r);

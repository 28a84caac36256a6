// SPDX-License-Identifier: GPL-2.0-or-later
// The commit of a save by rename: the temporary file gets the image, is
// flushed to disk and renamed over the chosen name.
#pragma once
#include "files/replace_file.h"

// False with errno set; the temporary file is then removed and the chosen
// name left as it was.
bool write_and_rename(Replacement& r);

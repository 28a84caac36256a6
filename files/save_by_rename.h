// SPDX-License-Identifier: GPL-2.0-or-later
// The commit of a save by rename: the temporary file gets the image, is
// flushed to disk and renamed over the chosen name.
#pragma once
#include "files/replace_file.h"
#include "platform/error.h"

// On a failure the temporary file is removed and the chosen name left as
// it was.
Error write_and_rename(Replacement& r);

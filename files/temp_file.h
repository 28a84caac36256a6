// SPDX-License-Identifier: GPL-2.0-or-later
// The temporary file of a save by rename, made beside the chosen file in
// the folder it really lives in, and given the old file's owner, group
// and mode before it gets the image. It has a name only while the commit
// writes it; a named one is registered for removal while it exists.
#pragma once
#include <string>

#include "files/replace_file.h"
#include "platform/error.h"
#include "platform/unique_fd.h"

// The temporary file of a save by rename, made at the dialog: without a
// name (O_TMPFILE, held in `r.fd`) where the file system can, else a named
// one is made, checked and removed at once, to be made again at the
// commit.
Error open_temp(Replacement& r);

// A named temporary file, made and prepared, registered for removal while
// it exists, its name in `temp`.
Result<UniqueFd> open_named_temp(const Replacement& r, std::string& temp);

// The unnamed temporary file `r.fd` gets a name beside the chosen one, in
// `r.temp_name`, registered for removal.
Error temp_named(Replacement& r);

// SPDX-License-Identifier: GPL-2.0-or-later
// Whether an existing file may be saved over, and whether a file renamed
// over it would still be the same file to its users (files/replace_file.h
// tells the two ways of a save).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "files/name_walk.h"
#include "files/replace_file.h"
#include "platform/error.h"
#include "platform/save_calls.h"

inline constexpr mode_t kSetId = S_ISUID | S_ISGID;

// The mode a new file gets: 0666 less the umask.
mode_t new_file_mode();

// The mode a saved file ends with: the old one, less set-ID bits on root's file.
mode_t kept_mode(const struct stat& st);

// An existing file may be written: a regular file, not read-only, and in a
// shared folder the user's or root's, with one link (files/name_walk.h).
// Else why not, with a reason where errno has no word for it.
Error may_replace(const Place& p, const struct stat& st, const Replacement& r);

// Whether a new file renamed over `r.name` in `r.dir` (the folder
// `folder` by its path) would be the same file to its users: no other
// links, no access list, a folder that lets it be renamed.
bool rename_keeps_it(const Replacement& r, const std::string& folder, const struct stat& st);

// Whether /proc/self/fd is missing, so that a descriptor cannot be named by it.
bool proc_fds_missing(SaveCalls& calls);

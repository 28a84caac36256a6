// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the file a name stands for, part by part, as the user's own
// file and not one another user planted.
//
// A folder that is sticky and that others may write (as /tmp) is shared:
// links and files there may have been planted by another user. There a
// link is followed only when it belongs to the user or to the folder's
// owner, whatever the kernel's protected_* settings say; this holds for
// every part of a name, the folders as well as the last part. Every part
// is opened without following a link (O_NOFOLLOW) and looked at through
// what was opened, so a name swapped between two looks redirects nothing.
//
// A link of the kernel's own, in /proc (/dev/stdin leads to
// /proc/self/fd/0), reads as "pipe:[...]" or the like when it stands for a
// pipe or a socket, which has no name to walk: the kernel follows such a
// last part itself. /proc is no shared folder, and what it leads to is
// open in a process of the user's.
//
// The saves (files/replace_file.h) and the upload script
// (files/read_open.h) both find their file this way.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/error.h"
#include "platform/save_calls.h"
#include "platform/unique_fd.h"

// Where a name's file really lives: its folder, held open, and its name there.
struct Place {
    UniqueFd dir;
    std::string folder;  // the folder as a path, for messages and tests
    std::string name;
    bool kernel_link = false;  // name is such a link of /proc: opened by following it
};

extern const char* const kOthersLink;
extern const char* const kOthersFile;

bool shared(const struct stat& folder);

// Whether `error` refuses a link or a file another user planted in a shared
// folder: EACCES with kOthersLink or kOthersFile as its reason, and the
// planter as its owner.
bool planted(const Error& error);

// The file `name` stands for: the name itself, or where its links lead.
// `exists` false: a new name (p names it in its folder). A link that leads
// nowhere is refused. What the walk found is then checked against what the
// kernel opens for the name by its own rules. A planted link is refused
// with kOthersLink.
Error find_file(const std::string& name, Place& p, struct stat& st, bool& exists, SaveCalls& calls);

// Whether the file `st` in the folder `p.dir` may be used: anywhere but in a
// shared folder, and there when the user or the folder's owner owns it;
// another user's is refused with kOthersFile.
Error owner_allowed(const Place& p, const struct stat& st, SaveCalls& calls);

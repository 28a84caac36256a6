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
// The saves (files/replace_file.h) and the upload script
// (files/read_open.h) both find their file this way.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/save_calls.h"
#include "platform/unique_fd.h"

// Where a name's file really lives: its folder, held open, and its name there.
struct Place {
    UniqueFd dir;
    std::string folder;  // the folder as a path, for messages and tests
    std::string name;
};

// Why a name was refused, where errno has no word for it, and whose link
// or file it was.
struct Refusal {
    const char* why = nullptr;
    uid_t owner = 0;
};

extern const char* const kOthersLink;
extern const char* const kOthersFile;

bool shared(const struct stat& folder);

// The file `name` stands for: the name itself, or where its links lead.
// `exists` false: a new name (p names it in its folder). A link that leads
// nowhere is refused. What the walk found is then checked against what the
// kernel opens for the name by its own rules. False with errno set, and
// `refusal` for a planted link.
bool find_file(const std::string& name, Place& p, struct stat& st, bool& exists, SaveCalls& calls, Refusal& refusal);

// Whether the file `st` in the folder `p.dir` may be used: anywhere but in a
// shared folder, and there when the user or the folder's owner owns it.
// False with errno set, and `refusal` when another user owns it.
bool owner_allowed(const Place& p, const struct stat& st, SaveCalls& calls, Refusal& refusal);

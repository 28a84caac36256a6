// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the file a name stands for, part by part, as the user's own
// file and not one another user planted.
//
// A folder the user does not control is shared: one that another user
// owns (root aside), or that its group or others may write (as /tmp).
// Links and files there may have been planted by another user. There a
// link is followed only when it belongs to the user or to root, whatever
// the kernel's protected_* settings say; the folder's owner is trusted no
// more than any other user. This holds for every part of a name, the
// folders as well as the last part. Every part is opened without following
// a link (O_NOFOLLOW) and looked at through what was opened, so a name
// swapped between two looks redirects nothing.
//
// A link of the kernel's own, in /proc (/dev/stdin leads to
// /proc/self/fd/0), reads as "pipe:[...]" or the like when it stands for a
// pipe or a socket, which has no name to walk: the kernel follows such a
// last part itself. /proc is no shared folder, and what it leads to is
// open in a process of the user's.
//
// Every file lpterm opens by name is found this way: the saves
// (files/replace_file.h) and every file it reads (files/read_open.h).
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

bool shared(const struct stat& folder);

// The file `name` stands for: the name itself, or where its links lead.
// `exists` false: a new name (p names it in its folder). A link that leads
// nowhere is refused. What the walk found is then checked against what the
// kernel opens for the name by its own rules. A link another user planted
// is refused: EACCES, Planted::Link, its owner.
Error find_file(const std::string& name, Place& p, struct stat& st, bool& exists, SaveCalls& calls);

// Whose files in a shared folder may be used.
enum class Owners {
    Anyone,  // a file the user names: another user's own file may be read
    Trusted  // a file lpterm finds by itself, or writes: the user's or root's
};

// A name that stands for no regular file (a folder, a pipe, a device)
// where only a regular file will do: EINVAL, "Not a regular file".
Error not_regular();

// Whether the file `st` in the folder `p.dir` may be used: anywhere but in a
// shared folder; there a file (not a folder) with another hard link is
// refused (EACCES, Planted::HardLink), and with Owners::Trusted another
// user's file too (EACCES, Planted::File, its owner).
Error file_allowed(const Place& p, const struct stat& st, Owners owners, SaveCalls& calls);

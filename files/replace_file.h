// SPDX-License-Identifier: GPL-2.0-or-later
// Saving without ever losing a file. The image is written to memory first
// (`file`); the commit then puts it on disk in one short step, with the
// signals that end the program held back, so the chosen name afterwards
// holds either its old contents or the whole new image.
//
// A save over an existing file replaces its contents and nothing else: the
// owner, group, permission bits and hard links stay. Two ways get there:
//   - rename: a temporary file beside the chosen one is given the old owner
//     and group, then the old mode, gets the image, and is renamed over the
//     name. It has a name only while the commit writes it: at the dialog it
//     is made without one (O_TMPFILE), and linked as ".NAME.XXXXXX" once
//     written; where the file system cannot, a named one is tried at the
//     dialog and removed at once, and made again at the commit. So a
//     program killed before the commit leaves nothing beside the file. On
//     any failure it goes and the old file is untouched. A new name is
//     always saved this way.
//   - in place: when the rename would change what the file is - it has
//     other hard links, an access list, an owner or group the new file
//     cannot be given (or set-ID bits that would not stay) - or the folder
//     does not let the temporary file be made or renamed (a folder that may
//     not be written, a sticky folder holding another user's file), the
//     file itself is opened at the dialog. At the commit, before any old
//     byte is replaced, the image is checked against the file size limit
//     and room for it is reserved, the file grown to its new length where
//     that is longer; a limit too low or a full disk leaves the file as it
//     was. Then the image is written, the file cut to its length (never
//     before), flushed to disk and closed.
// A save never leaves a set-user-ID or set-group-ID file owned by root: it
// clears those bits on such a file.
//
// Everything after the first look works relative to the folder the file
// really lives in, held open, so that no name swapped meanwhile redirects
// the save. Every part of the name is found as files/name_walk.h says: in a
// shared folder (another user's, or one others may write, as /tmp) a link
// is followed only when it belongs to the user or to root, whichever part
// of the name it is, and an existing file is written only when it belongs
// to one of them and has no other hard link. Anything else there is
// refused, whatever the kernel's protected_* settings say. Apart from that
// a writable file is never refused because of its folder.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/save_calls.h"
#include "platform/unique_fd.h"

// The image kept in memory until the commit.
struct SaveImageBuffer {
    char* data = nullptr;
    std::size_t size = 0;
    ~SaveImageBuffer() { std::free(data); }
};

struct Replacement {
    std::FILE* file = nullptr;  // where the image is written; null when nothing is open
    std::string name;           // the file that gets the image, by its name in `dir`
    std::string temp_name;      // the temporary file's name in `dir`, only while the commit has it
    UniqueFd dir;               // the folder the file lives in, open until the commit or the abandon
    UniqueFd fd;                // the chosen file itself (in place), or the unnamed temporary file;
                                // none when the temporary file is made at the commit
    bool in_place = false;      // written in place rather than renamed over
    bool new_name = false;      // no file had the name when the save began
    bool reserved = false;      // the new name holds the empty file reserve_name made,
    dev_t reserved_dev = 0;     // this one
    ino_t reserved_ino = 0;
    bool give_owner = false;  // the temporary file gets `owner` and `group`, the old file's
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;             // the permission bits the saved file ends with
    SaveCalls* calls = nullptr;  // the system calls of the save
    std::unique_ptr<SaveImageBuffer> image;
};

// Checks that `name` can be created or replaced (a regular file or none,
// not read-only - also for root - and safe in a shared folder) and begins
// the save by one of the two ways above. A name that is a link stands for
// the file it leads to, which is saved while the link stays; a link that
// leads nowhere is refused. When it cannot, says why (for the refusals
// errno has no word for, with a reason), with nothing created.
Error open_replacement(const std::string& name, Replacement& r, SaveCalls& calls = real_save_calls());

// For a save that commits only after a long transfer: a new name in a
// shared folder (files/name_walk.h) is taken at once, so that no other user
// can take it meanwhile (and make the commit fail): an empty file of the
// user's, mode 0600, which the commit replaces. It goes again when the save
// is abandoned or its commit fails, and when a signal ends the program
// (SIGKILL aside). Any other name is left as it is. Else why not (EEXIST:
// someone took the name since the save began).
Error reserve_name(Replacement& r);

// Puts the image written to `file` on disk. On any error, says why: a
// temporary file is removed and a file renamed over would have been left
// as it was; a file written in place is left as it was when the image is
// past the file size limit or finds no room, and holds whatever part of
// the image was written after a later failure (an I/O error).
Error commit_replacement(Replacement& r);

// Drops the image and removes the temporary file; the chosen name is
// untouched.
void abandon_replacement(Replacement& r);

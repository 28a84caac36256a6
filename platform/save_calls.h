// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls a save makes on the file it writes and on the names it
// walks, behind one seam so that tests and the fuzzer can make any of them
// fail, and can show other owners (the stat calls), names that change
// between two looks (the opens) and the kernel's refusal to follow a link
// (the open) where the real machine has none. The upload script is looked
// up through the same calls. Calls that can fail return a negative errno
// and leave errno as no part of their answer.
#pragma once
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/error.h"
#include "platform/unique_fd.h"

class SaveCalls : public FdCloser {
public:
    // Every look at a name, a link or a folder (AT_EMPTY_PATH) of the save: 0, or -errno.
    virtual int stat_at(int dir, const char* name, struct stat* st, int flags) = 0;
    // A look at what a descriptor holds, as the kernel has it: 0, or -errno.
    virtual int fstat(int fd, struct stat* st) = 0;
    // Every open of a part of the name, of the file and of the temporary
    // file; `mode` for the ones that create: fd, or -errno.
    virtual int open_at(int dir, const char* name, int flags, mode_t mode = 0) = 0;
    // A second descriptor (close-on-exec) of what `fd` holds: fd, or -errno.
    virtual int duplicate(int fd) = 0;
    // Where the link opened as `fd` (O_PATH | O_NOFOLLOW) leads: its length, or -errno.
    virtual ssize_t read_link(int fd, char* target, std::size_t size) = 0;
    // Whether the real user may use `name` in `dir` so (W_OK, F_OK): 0, or -errno.
    virtual int access_at(int dir, const char* name, int mode) = 0;
    // The size of the extended attribute `attribute` of `path`, a link not
    // followed: its size, or -errno.
    virtual ssize_t attribute_size(const char* path, const char* attribute) = 0;
    // The new file gets the old one's owner and group, then its mode: 0, or -errno.
    virtual int fchown(int fd, uid_t uid, gid_t gid) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    // Room for the image, without changing the file's length: 0, or -errno.
    virtual int reserve(int fd, off_t length) = 0;
    // Room for the image, the file grown to `length`: past the file size
    // limit or a full disk this fails before anything is written. 0, or -errno.
    virtual int grow(int fd, off_t length) = 0;
    // The largest file this process may write (RLIMIT_FSIZE).
    virtual rlim_t file_size_limit() = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;  // bytes written, or -errno
    virtual off_t seek(int fd, off_t offset) = 0;                           // the offset, or -errno
    virtual int ftruncate(int fd, off_t length) = 0;                        // 0, or -errno
    virtual int fsync(int fd) = 0;                                          // 0, or -errno
    int close(int fd) override = 0;                                         // 0, or -errno
    // The unnamed temporary file (O_TMPFILE) given the name `name` in `dir`: 0, or -errno.
    virtual int link(int fd, int dir, const char* name) = 0;
    // The temporary file renamed over the name, both in the folder `dir`: 0, or -errno.
    virtual int rename(int dir, const char* from, const char* to) = 0;
    // A temporary file's name removed from `dir`: 0, or -errno.
    virtual int unlink_at(int dir, const char* name) = 0;
};

// The calls of the running kernel; they hold no state.
SaveCalls& real_save_calls();

// An open's answer (fd, or -errno) as a descriptor that closes through
// the same calls, or why there is none.
inline Result<UniqueFd> held_fd(SaveCalls& calls, int rc)
{
    if (rc < 0)
        return Error::from_rc(rc);
    return UniqueFd(rc, &calls);
}

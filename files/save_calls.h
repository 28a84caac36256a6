// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls a save makes on the file it writes, behind one seam so
// that tests and the fuzzer can make any of them fail, and can show other
// owners (the stat calls) and the kernel's refusal to follow a link (the
// open) where the real machine has none. The base class makes the real
// calls; a fake overrides the ones it wants to change.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class SaveCalls {
public:
    virtual ~SaveCalls() = default;
    // Every look at a name, a link or a folder (AT_EMPTY_PATH) of the save.
    virtual int stat_at(int dir, const char* name, struct stat* st, int flags)
    {
        return ::fstatat(dir, name, st, flags);
    }
    // The open that lets the kernel follow a link by its own rules.
    virtual int open_at(int dir, const char* name, int flags) { return ::openat(dir, name, flags); }
    // The new file gets the old one's owner and group.
    virtual int fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
    // Room for the image, without changing the file's length.
    virtual int reserve(int fd, off_t length) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }
    virtual ssize_t write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
    virtual int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
    virtual int fsync(int fd) { return ::fsync(fd); }
    virtual int close(int fd) { return ::close(fd); }
    // The temporary file renamed over the name, both in the folder `dir`.
    virtual int rename(int dir, const char* from, const char* to) { return ::renameat(dir, from, dir, to); }
};

// The real calls; holds no state.
inline SaveCalls& real_save_calls()
{
    static SaveCalls calls;
    return calls;
}

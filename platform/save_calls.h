// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls a save makes on the file it writes, behind one seam so
// that tests and the fuzzer can make any of them fail, and can show other
// owners (the stat calls), names that change between two looks (the opens)
// and the kernel's refusal to follow a link (the open) where the real
// machine has none. The base class makes the real calls; a fake overrides
// the ones it wants to change. The upload script is looked up through the
// same calls.
#pragma once
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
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
    // Every open of a part of the name, of the file and of the temporary
    // file; `mode` for the ones that create.
    virtual int open_at(int dir, const char* name, int flags, mode_t mode = 0)
    {
        return ::openat(dir, name, flags, mode);
    }
    // Where the link opened as `fd` (O_PATH | O_NOFOLLOW) leads; -1 or the length.
    virtual ssize_t read_link(int fd, char* target, std::size_t size) { return ::readlinkat(fd, "", target, size); }
    // The new file gets the old one's owner and group.
    virtual int fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
    // Room for the image, without changing the file's length.
    virtual int reserve(int fd, off_t length) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }
    // Room for the image, the file grown to `length`: past the file size
    // limit or a full disk this fails before anything is written.
    virtual int grow(int fd, off_t length) { return ::fallocate(fd, 0, 0, length); }
    // The largest file this process may write (RLIMIT_FSIZE).
    virtual rlim_t file_size_limit()
    {
        rlimit limit {};
        return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    }
    virtual ssize_t write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
    virtual off_t seek(int fd, off_t offset) { return ::lseek(fd, offset, SEEK_SET); }
    virtual int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
    virtual int fsync(int fd) { return ::fsync(fd); }
    virtual int close(int fd) { return ::close(fd); }
    // The unnamed temporary file (O_TMPFILE) given the name `name` in `dir`.
    virtual int link(int fd, int dir, const char* name)
    {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return 0;
        const std::string same = "/proc/self/fd/" + std::to_string(fd);  // without CAP_DAC_READ_SEARCH
        return ::linkat(AT_FDCWD, same.c_str(), dir, name, AT_SYMLINK_FOLLOW);
    }
    // The temporary file renamed over the name, both in the folder `dir`.
    virtual int rename(int dir, const char* from, const char* to) { return ::renameat(dir, from, dir, to); }
};

// The real calls; holds no state.
inline SaveCalls& real_save_calls()
{
    static SaveCalls calls;
    return calls;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/real_save_calls.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {
// A template, so that ssize_t and off_t results keep their width. It must wrap the system call
// directly, because another call in between could change errno. A call failing with ENOENT (2)
// returns -2.
template <typename T>
T result(T r)
{
    return r < 0 ? static_cast<T>(-errno) : r;
}
}  // namespace

int RealSaveCalls::stat_at(int dir, const char* name, struct stat* st, int flags)
{
    return result(::fstatat(dir, name, st, flags));
}

int RealSaveCalls::fstat(int fd, struct stat* st) { return result(::fstat(fd, st)); }

int RealSaveCalls::open_at(int dir, const char* name, int flags, mode_t mode)
{
    return result(::openat(dir, name, flags, mode));
}

int RealSaveCalls::duplicate(int fd) { return result(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

ssize_t RealSaveCalls::read_link(int fd, char* target, std::size_t size)
{
    // The empty name reads the link that `fd` itself stands for, so `fd` must come from an O_PATH
    // and O_NOFOLLOW open. The target gets no terminating zero, and a count equal to `size` may
    // mean it was cut.
    return result(::readlinkat(fd, "", target, size));
}

// With flags 0 the check uses the real user and group, not the effective ones.
int RealSaveCalls::access_at(int dir, const char* name, int mode) { return result(::faccessat(dir, name, mode, 0)); }

ssize_t RealSaveCalls::attribute_size(const char* path, const char* attribute)
{
    // A null buffer of size 0 asks for the length only, and a link at `path` is not followed.
    return result(::lgetxattr(path, attribute, nullptr, 0));
}

int RealSaveCalls::fchown(int fd, uid_t uid, gid_t gid) { return result(::fchown(fd, uid, gid)); }

int RealSaveCalls::fchmod(int fd, mode_t mode) { return result(::fchmod(fd, mode)); }

// Allocates blocks but leaves the file's size alone, so a full disk can show before data is
// written.
int RealSaveCalls::reserve(int fd, off_t length) { return result(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length)); }

// Mode 0 also raises the size to `length` when the file is shorter; it does not shorten a longer
// one.
int RealSaveCalls::grow(int fd, off_t length) { return result(::fallocate(fd, 0, 0, length)); }

rlim_t RealSaveCalls::file_size_limit()
{
    rlimit limit{};
    // A limit that cannot be read counts as no limit.
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}

// May write fewer bytes than asked; the count is returned and the rest is left to the caller.
ssize_t RealSaveCalls::write(int fd, const void* data, std::size_t size) { return result(::write(fd, data, size)); }

off_t RealSaveCalls::seek(int fd, off_t offset) { return result(::lseek(fd, offset, SEEK_SET)); }

int RealSaveCalls::ftruncate(int fd, off_t length) { return result(::ftruncate(fd, length)); }

int RealSaveCalls::fsync(int fd) { return result(::fsync(fd)); }

int RealSaveCalls::close(int fd) { return result(::close(fd)); }

int RealSaveCalls::link(int fd, int dir, const char* name)
{
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return 0;
    // Tried after any failure of the first linkat, and its error is the one returned. Neither way
    // replaces an existing `name`.
    const std::string same = "/proc/self/fd/" + std::to_string(fd);  // without CAP_DAC_READ_SEARCH
    return result(::linkat(AT_FDCWD, same.c_str(), dir, name, AT_SYMLINK_FOLLOW));
}

int RealSaveCalls::rename(int dir, const char* from, const char* to) { return result(::renameat(dir, from, dir, to)); }

int RealSaveCalls::unlink_at(int dir, const char* name) { return result(::unlinkat(dir, name, 0)); }

SaveCalls& real_save_calls()
{
    static RealSaveCalls calls;
    return calls;
}

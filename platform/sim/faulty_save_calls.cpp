// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/faulty_save_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

int FaultyCalls::stat_at(int dir, const char* name, struct stat* st, int flags)
{
    const int rc = real_.stat_at(dir, name, st, flags);
    if (rc == 0)
        if (const auto it = owners.find(st->st_ino); it != owners.end())
            st->st_uid = it->second;
    return rc;
}

int FaultyCalls::fstat(int fd, struct stat* st) { return real_.fstat(fd, st); }

int FaultyCalls::open_at(int dir, const char* name, int flags, mode_t mode)
{
    if (no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE)
        return -unsupported_error;
    if (protected_symlinks && (flags & O_NOFOLLOW) == 0 && kernel_refuses_link(dir, name))
        return -EACCES;
    const bool swapping = swap && swap_at == name;
    if (swapping && !swap_after)
        std::exchange(swap, nullptr)();
    const int fd = real_.open_at(dir, name, flags, mode);
    if (swapping && swap_after)
        std::exchange(swap, nullptr)();
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)) != 0)
        written_.insert(fd);
    return fd;
}

int FaultyCalls::duplicate(int fd) { return real_.duplicate(fd); }

ssize_t FaultyCalls::read_link(int fd, char* target, std::size_t size) { return real_.read_link(fd, target, size); }

int FaultyCalls::access_at(int dir, const char* name, int mode) { return real_.access_at(dir, name, mode); }

ssize_t FaultyCalls::attribute_size(const char* path, const char* attribute)
{
    return real_.attribute_size(path, attribute);
}

int FaultyCalls::fchown(int fd, uid_t uid, gid_t gid)
{
    const int e = faulty("fchown");
    return e != 0 ? e : real_.fchown(fd, uid, gid);
}

int FaultyCalls::fchmod(int fd, mode_t mode) { return real_.fchmod(fd, mode); }

int FaultyCalls::reserve(int fd, off_t length)
{
    const int e = faulty("reserve");
    return e != 0 ? e : real_.reserve(fd, length);
}

int FaultyCalls::grow(int fd, off_t length)
{
    const int e = faulty("grow");
    if (e == 0)
        return real_.grow(fd, length);
    if (failed_grow_extends && unsupported != "grow")
        real_.ftruncate(fd, length);
    return e;
}

rlim_t FaultyCalls::file_size_limit() { return size_limit; }

ssize_t FaultyCalls::write(int fd, const void* data, std::size_t size)
{
    const int e = faulty("write");
    return e != 0 ? e : real_.write(fd, data, chunk != 0 ? std::min(size, chunk) : size);
}

off_t FaultyCalls::seek(int fd, off_t offset)
{
    const int e = faulty("seek");
    return e != 0 ? e : real_.seek(fd, offset);
}

int FaultyCalls::ftruncate(int fd, off_t length)
{
    const int e = faulty("ftruncate");
    return e != 0 ? e : real_.ftruncate(fd, length);
}

int FaultyCalls::fsync(int fd)
{
    const int e = faulty("fsync");
    return e != 0 ? e : real_.fsync(fd);
}

int FaultyCalls::close(int fd)
{
    if (written_.erase(fd) == 0)
        return real_.close(fd);
    const int e = faulty("close");
    const int rc = real_.close(fd);
    return e != 0 ? e : rc;
}

int FaultyCalls::link(int fd, int dir, const char* name)
{
    const int e = faulty("link");
    return e != 0 ? e : real_.link(fd, dir, name);
}

int FaultyCalls::rename(int dir, const char* from, const char* to)
{
    const int e = faulty("rename");
    return e != 0 ? e : real_.rename(dir, from, to);
}

int FaultyCalls::unlink_at(int dir, const char* name) { return real_.unlink_at(dir, name); }

int FaultyCalls::faulty(const std::string& call)
{
    if (!log.ends_with(call) || call != "write")
        log += log.empty() ? call : " " + call;
    if (call == unsupported)
        return -unsupported_error;
    if (call != fail || ++uses_[call] != at)
        return 0;
    failed = true;
    return -error;
}

bool FaultyCalls::kernel_refuses_link(int dir, const char* name)
{
    struct stat link {};
    struct stat folder {};
    return stat_at(dir, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
           stat_at(dir, "", &folder, AT_EMPTY_PATH) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
           (folder.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
}

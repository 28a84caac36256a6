// SPDX-License-Identifier: GPL-2.0-or-later
// The real system calls of a save (real_save_calls()), one of which fails at its n-th use with a
// chosen errno; writes can be made short. Files can be shown with another
// owner (by inode), the open that follows a link can refuse as the
// kernel's fs.protected_symlinks does, the file system can lack files
// without a name (O_TMPFILE), the file size limit can be set, and a name
// can be swapped just before or after it is opened. For tests and the save
// fuzzer.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/save_calls.h"

class FaultyCalls : public SaveCalls {
public:
    std::string fail;  // the call that fails ("write", "rename", ...); empty: none
    int at = 1;        // at its at-th use
    int error = EIO;
    std::size_t chunk = 0;            // the most one write takes; 0: all
    bool failed = false;              // the failing call was made
    std::string log;                  // the calls made on the file, a run of writes once
    std::map<ino_t, uid_t> owners;    // the owner shown for these inodes
    bool protected_symlinks = false;  // the kernel setting, as the open sees it
    bool no_unnamed_files = false;    // O_TMPFILE refused, as by a file system without it
    std::string unsupported;          // a call that always fails with EOPNOTSUPP
    rlim_t size_limit = RLIM_INFINITY;
    // Run once, just before (or after) the first open of the name `swap_at`.
    std::string swap_at;
    bool swap_after = false;
    std::function<void()> swap;

    int stat_at(int dir, const char* name, struct stat* st, int flags) override
    {
        const int rc = real_.stat_at(dir, name, st, flags);
        if (rc == 0)
            if (const auto it = owners.find(st->st_ino); it != owners.end())
                st->st_uid = it->second;
        return rc;
    }
    int open_at(int dir, const char* name, int flags, mode_t mode) override
    {
        if (no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE)
            return -EOPNOTSUPP;
        if (protected_symlinks && (flags & O_NOFOLLOW) == 0 && kernel_refuses_link(dir, name))
            return -EACCES;
        const bool swapping = swap && swap_at == name;
        if (swapping && !swap_after)
            std::exchange(swap, nullptr)();
        const int fd = real_.open_at(dir, name, flags, mode);
        if (swapping && swap_after)
            std::exchange(swap, nullptr)();
        return fd;
    }
    int fstat(int fd, struct stat* st) override { return real_.fstat(fd, st); }
    int duplicate(int fd) override { return real_.duplicate(fd); }
    ssize_t read_link(int fd, char* target, std::size_t size) override { return real_.read_link(fd, target, size); }
    int access_at(int dir, const char* name, int mode) override { return real_.access_at(dir, name, mode); }
    ssize_t attribute_size(const char* path, const char* attribute) override
    {
        return real_.attribute_size(path, attribute);
    }
    int fchmod(int fd, mode_t mode) override { return real_.fchmod(fd, mode); }
    int unlink_at(int dir, const char* name) override { return real_.unlink_at(dir, name); }
    rlim_t file_size_limit() override { return size_limit; }
    int fchown(int fd, uid_t u, gid_t g) override
    {
        const int e = faulty("fchown");
        return e != 0 ? e : real_.fchown(fd, u, g);
    }
    int reserve(int fd, off_t n) override
    {
        const int e = faulty("reserve");
        return e != 0 ? e : real_.reserve(fd, n);
    }
    int grow(int fd, off_t n) override
    {
        const int e = faulty("grow");
        return e != 0 ? e : real_.grow(fd, n);
    }
    off_t seek(int fd, off_t n) override
    {
        const int e = faulty("seek");
        return e != 0 ? e : real_.seek(fd, n);
    }
    int link(int fd, int dir, const char* name) override
    {
        const int e = faulty("link");
        return e != 0 ? e : real_.link(fd, dir, name);
    }
    ssize_t write(int fd, const void* data, std::size_t n) override
    {
        const int e = faulty("write");
        return e != 0 ? e : real_.write(fd, data, chunk != 0 ? std::min(n, chunk) : n);
    }
    int ftruncate(int fd, off_t n) override
    {
        const int e = faulty("ftruncate");
        return e != 0 ? e : real_.ftruncate(fd, n);
    }
    int fsync(int fd) override
    {
        const int e = faulty("fsync");
        return e != 0 ? e : real_.fsync(fd);
    }
    // A failed close still lets the descriptor go, as the kernel's does.
    int close(int fd) override
    {
        const int e = faulty("close");
        const int rc = real_.close(fd);
        return e != 0 ? e : rc;
    }
    int rename(int dir, const char* a, const char* b) override
    {
        const int e = faulty("rename");
        return e != 0 ? e : real_.rename(dir, a, b);
    }

private:
    SaveCalls& real_ = real_save_calls();
    std::map<std::string, int> uses_;
    // 0, or the -errno the call fails with.
    int faulty(const std::string& call)
    {
        if (!log.ends_with(call) || call != "write")
            log += log.empty() ? call : " " + call;
        if (call == unsupported)
            return -EOPNOTSUPP;
        if (call != fail || ++uses_[call] != at)
            return 0;
        failed = true;
        return -error;
    }
    // The kernel's rule: in a sticky world-writable folder a link is followed
    // only for its owner, or when the folder's owner owns it.
    bool kernel_refuses_link(int dir, const char* name)
    {
        struct stat link {};
        struct stat folder {};
        return stat_at(dir, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
               stat_at(dir, "", &folder, AT_EMPTY_PATH) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
               (folder.st_mode & S_IWOTH) != 0 && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
    }
};

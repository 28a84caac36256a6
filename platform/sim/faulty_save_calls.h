// SPDX-License-Identifier: GPL-2.0-or-later
// The real system calls of a save (real_save_calls()), one of which fails
// at its n-th use with a chosen errno; writes can be made short. Files can
// be shown with another owner (by inode), the open that follows a link can
// refuse as the kernel's fs.protected_symlinks does, the file system can
// lack files without a name (O_TMPFILE) or a call (each with the errno of
// a kernel or file system without it), a failing grow can extend the file
// first, the file size limit can be set, and a name can be swapped just
// before or after it is opened. For tests and the save fuzzer.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>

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
    std::string unsupported;          // a call that always fails
    // How those two fail: EOPNOTSUPP, or ENOSYS, EINVAL, EISDIR as other kernels do.
    int unsupported_error = EOPNOTSUPP;
    // The grow that fails has extended the file, as a fallocate cut short by a full disk can.
    bool failed_grow_extends = false;
    rlim_t size_limit = RLIM_INFINITY;
    // Run once, just before (or after) the first open of the name `swap_at`.
    std::string swap_at;
    bool swap_after = false;
    std::function<void()> swap;

    int stat_at(int dir, const char* name, struct stat* st, int flags) override;
    int fstat(int fd, struct stat* st) override;
    int open_at(int dir, const char* name, int flags, mode_t mode) override;
    int duplicate(int fd) override;
    ssize_t read_link(int fd, char* target, std::size_t size) override;
    int access_at(int dir, const char* name, int mode) override;
    ssize_t attribute_size(const char* path, const char* attribute) override;
    int fchown(int fd, uid_t uid, gid_t gid) override;
    int fchmod(int fd, mode_t mode) override;
    int reserve(int fd, off_t length) override;
    int grow(int fd, off_t length) override;
    rlim_t file_size_limit() override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    off_t seek(int fd, off_t offset) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    // A failed close still lets the descriptor go, as the kernel's does.
    // Only the closes of files opened for writing are logged and can fail;
    // the folders and names a save looks at close silently.
    int close(int fd) override;
    int link(int fd, int dir, const char* name) override;
    int rename(int dir, const char* from, const char* to) override;
    int unlink_at(int dir, const char* name) override;

private:
    SaveCalls& real_ = real_save_calls();
    std::map<std::string, int> uses_;
    std::set<int> written_;  // the descriptors opened for writing
    // 0, or the -errno the call fails with.
    int faulty(const std::string& call);
    // The kernel's rule: in a sticky world-writable folder a link is followed
    // only for its owner, or when the folder's owner owns it.
    bool kernel_refuses_link(int dir, const char* name);
};

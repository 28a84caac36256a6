// SPDX-License-Identifier: GPL-2.0-or-later
// The SaveCalls of the running kernel.
#pragma once
#include "platform/save_calls.h"

// Passes file operations straight to the kernel and turns a failing call's errno into a negative
// return value, so callers need not look at errno. The exception is the file size limit, which
// falls back to unlimited. The object holds no state: descriptors belong to the callers, and
// real_save_calls() hands out one shared instance, made on first use.
class RealSaveCalls : public SaveCalls {
public:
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
    int close(int fd) override;
    int link(int fd, int dir, const char* name) override;
    int rename(int dir, const char* from, const char* to) override;
    int unlink_at(int dir, const char* name) override;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// The real system calls of a save, one of which fails at its n-th use with a
// chosen errno; writes can be made short. For tests and the save fuzzer.
#pragma once
#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include "files/save_calls.h"

class FaultyCalls : public SaveCalls {
public:
    std::string fail;       // the call that fails ("write", "rename", ...); empty: none
    int at = 1;             // at its at-th use
    int error = EIO;
    std::size_t chunk = 0;  // the most one write takes; 0: all
    bool failed = false;    // the failing call was made
    std::string log;        // the calls made, a run of writes once

    int fchown(int fd, uid_t u, gid_t g) override { return faulty("fchown") ? -1 : SaveCalls::fchown(fd, u, g); }
    int reserve(int fd, off_t n) override { return faulty("reserve") ? -1 : SaveCalls::reserve(fd, n); }
    ssize_t write(int fd, const void* data, std::size_t n) override
    {
        return faulty("write") ? -1 : SaveCalls::write(fd, data, chunk != 0 ? std::min(n, chunk) : n);
    }
    int ftruncate(int fd, off_t n) override { return faulty("ftruncate") ? -1 : SaveCalls::ftruncate(fd, n); }
    int fsync(int fd) override { return faulty("fsync") ? -1 : SaveCalls::fsync(fd); }
    int close(int fd) override { return faulty("close") ? SaveCalls::close(fd), -1 : SaveCalls::close(fd); }
    int rename(const char* a, const char* b) override { return faulty("rename") ? -1 : SaveCalls::rename(a, b); }

private:
    std::map<std::string, int> uses_;
    bool faulty(const std::string& call)
    {
        if (!log.ends_with(call) || call != "write")
            log += log.empty() ? call : " " + call;
        if (call != fail || ++uses_[call] != at)
            return false;
        failed = true;
        errno = error;
        return true;
    }
};

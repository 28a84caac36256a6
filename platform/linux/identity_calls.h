// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls that tell and change who the process is: its user and
// group ids, the identity file access is checked against, its groups and
// their names, and whether it was started with privileges its user lacks.
// The program uses RealSysCalls, tests a fake kernel. Calls that can fail
// return a negative errno instead of setting errno.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class IdentityCalls {
public:
    virtual ~IdentityCalls() = default;

    virtual uid_t getuid() = 0;
    virtual uid_t geteuid() = 0;
    virtual gid_t getgid() = 0;
    virtual gid_t getegid() = 0;
    virtual int setresuid(uid_t r, uid_t e, uid_t s) = 0;     // 0, or -errno
    virtual int setresgid(gid_t r, gid_t e, gid_t s) = 0;     // 0, or -errno
    virtual int getresuid(uid_t& r, uid_t& e, uid_t& s) = 0;  // 0, or -errno
    virtual int getresgid(gid_t& r, gid_t& e, gid_t& s) = 0;  // 0, or -errno

    // The identity the kernel checks file access against (setfsuid,
    // setfsgid), read back: 0, or -EPERM when it did not take.
    virtual int set_fs_ids(uid_t uid, gid_t gid) = 0;

    // The process's supplementary groups, and a group's name ("" if unknown).
    virtual std::vector<gid_t> groups() = 0;
    virtual std::string group_name(gid_t gid) = 0;

    // Whether the program was started with privileges its user lacks
    // (set-user-ID, set-group-ID, file capabilities): getauxval(AT_SECURE).
    virtual bool secure_exec() = 0;
};

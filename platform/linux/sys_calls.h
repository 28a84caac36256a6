// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls behind the real-port backends, as one narrow interface:
// the program uses RealSysCalls, tests a fake kernel. Calls that can fail
// return a negative errno instead of setting errno.
#pragma once
#include <linux/capability.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

// What stat tells of a file, as far as the port backends need it.
struct NodeInfo {
    bool char_device = false;
    bool regular = false;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned mode = 0;  // the permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};

class SysCalls : public FdCloser {
public:
    virtual ~SysCalls() = default;

    virtual int open(const char* path, int flags) = 0;  // fd (close-on-exec), or -errno
    // The file `path` names (links followed), held by an O_PATH descriptor
    // that reads and writes nothing: fd (close-on-exec), or -errno.
    virtual int open_path(const char* path) = 0;
    // The identity the kernel checks file access against (setfsuid,
    // setfsgid), read back: 0, or -EPERM when it did not take.
    virtual int set_fs_ids(uid_t uid, gid_t gid) = 0;
    int close(int fd) override = 0;                                   // 0, or -errno
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;  // 0, or -errno
    virtual int fcntl(int fd, int cmd, int arg) = 0;                  // as fcntl, or -errno

    // Direct port I/O (x86): permission for `count` ports from `from`, then
    // single-byte accesses to them.
    virtual int ioperm(unsigned long from, unsigned long count, int on) = 0;  // 0, or -errno
    virtual std::uint8_t inb(std::uint16_t port) = 0;
    virtual void outb(std::uint8_t value, std::uint16_t port) = 0;

    // stat (symbolic links followed) and fstat: 0, or -errno.
    virtual int stat_node(const char* path, NodeInfo& node) = 0;
    virtual int fstat_node(int fd, NodeInfo& node) = 0;
    // Whether the real user may open `path` so (R_OK, W_OK): 0, or -errno.
    virtual int access(const char* path, int mode) = 0;
    // The process's supplementary groups, and a group's name ("" if unknown).
    virtual std::vector<gid_t> groups() = 0;
    virtual std::string group_name(gid_t gid) = 0;
    // An exclusive lock on the regular file `path` (created mode 0600 if
    // missing, never through a link), held until the descriptor is closed:
    // fd, or -errno (-EWOULDBLOCK while another process holds it). Its
    // folder is made (mode 0755, never through a link) when it is missing;
    // -ENOTDIR when it is not a folder of root (or of the effective user)
    // that no one else may write.
    virtual int lock_file(const char* path) = 0;

    // Small text files and directories (/proc, /dev). read_text is false when
    // the file cannot be read; list_dir is empty when the directory cannot.
    virtual bool read_text(const std::string& path, std::string& text) = 0;
    virtual std::vector<std::string> list_dir(const std::string& path) = 0;

    // Identities, for giving up set-user-ID root.
    virtual uid_t getuid() = 0;
    virtual uid_t geteuid() = 0;
    virtual gid_t getgid() = 0;
    virtual gid_t getegid() = 0;
    virtual int setresuid(uid_t r, uid_t e, uid_t s) = 0;     // 0, or -errno
    virtual int setresgid(gid_t r, gid_t e, gid_t s) = 0;     // 0, or -errno
    virtual int getresuid(uid_t& r, uid_t& e, uid_t& s) = 0;  // 0, or -errno
    virtual int getresgid(gid_t& r, gid_t& e, gid_t& s) = 0;  // 0, or -errno

    // Whether the program was started with privileges its user lacks
    // (set-user-ID, set-group-ID, file capabilities): getauxval(AT_SECURE).
    virtual bool secure_exec() = 0;

    // Capabilities, with the version-3 header (two data words, low 32
    // capabilities first), and prctl for the ambient set.
    virtual int capget(__user_cap_header_struct& header, __user_cap_data_struct data[2]) = 0;        // 0, or -errno
    virtual int capset(__user_cap_header_struct& header, const __user_cap_data_struct data[2]) = 0;  // 0, or -errno
    virtual int prctl(int option, unsigned long arg2, unsigned long arg3) = 0;                       // 0, or -errno
};

// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls that find, open and read files and device nodes: the
// ports' nodes in /dev, the kernel's lists in /proc, the descriptors 0 to 2.
// The program uses RealSysCalls, tests a fake kernel. Calls that can fail
// return a negative errno instead of setting errno.
#pragma once
#include <sys/types.h>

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

// Closes what open and open_path hand out; one close serves every seam.
class NodeCalls : public virtual FdCloser {
public:
    ~NodeCalls() override = default;

    virtual int open(const char* path, int flags) = 0;  // fd (close-on-exec), or -errno
    // The file `path` names (links followed), held by an O_PATH descriptor
    // that reads and writes nothing: fd (close-on-exec), or -errno.
    virtual int open_path(const char* path) = 0;
    virtual int fcntl(int fd, int cmd, int arg) = 0;  // as fcntl, or -errno

    // stat (symbolic links followed) and fstat: 0, or -errno.
    virtual int stat_node(const char* path, NodeInfo& node) = 0;
    virtual int fstat_node(int fd, NodeInfo& node) = 0;
    // Whether the real user may open `path` so (R_OK, W_OK): 0, or -errno.
    virtual int access(const char* path, int mode) = 0;

    // Small text files and directories (/proc, /dev): the whole text, or the
    // names but "." and "..": 0, or -errno (and `text` or `names` empty).
    virtual int read_text(const std::string& path, std::string& text) = 0;
    virtual int list_dir(const std::string& path, std::vector<std::string>& names) = 0;
};

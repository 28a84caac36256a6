// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls that reach a port's registers and keep the port: the
// ppdev ioctls on an open node, direct port I/O (x86), and the lock that
// keeps a second program off a port driven directly. The program uses
// RealSysCalls, tests a fake kernel. Calls that can fail return a negative
// errno instead of setting errno.
#pragma once
#include <cstdint>

#include "platform/unique_fd.h"

// Closes the lock's descriptor, as every seam that hands out descriptors
// does; one close serves them all.
class PortCalls : public virtual FdCloser {
public:
    ~PortCalls() override = default;

    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;  // 0, or -errno

    // Direct port I/O (x86): permission for `count` ports from `from`, then
    // single-byte accesses to them.
    virtual int ioperm(unsigned long from, unsigned long count, int on) = 0;  // 0, or -errno
    virtual std::uint8_t inb(std::uint16_t port) = 0;
    virtual void outb(std::uint8_t value, std::uint16_t port) = 0;

    // An exclusive lock on the regular file `path` (created if missing,
    // never through a link, mode 0600), held until the descriptor is
    // closed: fd, or -errno (-EWOULDBLOCK while another process holds it).
    // Its folder is made (mode 0755, never through a link) when it is
    // missing; -ENOTDIR when it is not a folder of root (or of the
    // effective user) that no one else may write. Run as root, what it
    // makes is root's, group root too, whatever the umask and the group of
    // the user who started it.
    virtual int lock_file(const char* path) = 0;
};

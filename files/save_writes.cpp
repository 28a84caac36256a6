// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_writes.h"

#include <unistd.h>

#include <cerrno>

#include "files/save_policy.h"

// Wraps the write, reserve and mode calls so that both ways of a save read their results alike. A
// failure arrives as a negative errno value and becomes an Error, except where the save can go on
// without the step.
Error write_all(SaveCalls& calls, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = calls.write(fd, data, size);
        if (n == -EINTR)
            continue;
        if (n < 0)
            return Error::from_rc(n);
        if (n == 0)
            return Error(EIO);  // nothing taken and no reason given
        // After a short write the rest follows: with 60 of 100 bytes taken, the next call offers
        // 40.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Error room_reserved(SaveCalls& calls, int fd, std::size_t size)
{
    // An empty image needs no room, and fallocate refuses a length of 0.
    if (size == 0)
        return {};
    const int rc = calls.reserve(fd, static_cast<off_t>(size));
    if (rc == -EOPNOTSUPP || rc == -ENOSYS)  // the file system cannot; the writes will tell
        return {};
    return Error::from_rc(rc);
}

Error mode_set(SaveCalls& calls, int fd, mode_t mode)
{
    const int rc = calls.fchmod(fd, mode);
    if (rc == -EPERM && geteuid() != 0)
        return {};
    return Error::from_rc(rc);
}

Error kept_set_id(const Replacement& r)
{
    if ((r.mode & kSetId) == 0)
        return {};
    return mode_set(*r.calls, r.fd.get(), r.mode);
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_writes.h"

#include <unistd.h>

#include <cerrno>

#include "files/errno_result.h"
#include "files/save_policy.h"

bool write_all(SaveCalls& calls, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = errno_result(calls.write(fd, data, size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool room_reserved(SaveCalls& calls, int fd, std::size_t size)
{
    if (size == 0)
        return true;
    const int rc = calls.reserve(fd, static_cast<off_t>(size));
    if (rc == 0 || rc == -EOPNOTSUPP || rc == -ENOSYS)  // the file system cannot; the writes will tell
        return true;
    return errno_result(rc) == 0;
}

bool kept_set_id(const Replacement& r)
{
    if ((r.mode & kSetId) == 0)
        return true;
    const int rc = r.calls->fchmod(r.fd.get(), r.mode);
    if (rc == 0 || (rc == -EPERM && geteuid() != 0))
        return true;
    return errno_result(rc) == 0;
}

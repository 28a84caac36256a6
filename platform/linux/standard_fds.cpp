// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/standard_fds.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

namespace {
// /dev/null on `fd`, which is closed while every lower one is open, so that
// open returns it: 0, or -errno.
int put_null_on(NodeCalls& nodes, int fd)
{
    const int r = nodes.open("/dev/null", O_RDWR);
    if (r < 0)
        return r;
    if (r != fd) {
        UniqueFd(r, &nodes).close();
        return -EBADF;
    }
    return nodes.fcntl(fd, F_SETFD, 0) < 0 ? -EBADF : 0;
}
}  // namespace

Error open_standard_fds(NodeCalls& nodes, IdentityCalls& ids)
{
    if (!ids.secure_exec())
        return {};
    for (int fd = 0; fd <= 2; ++fd) {
        if (nodes.fcntl(fd, F_GETFD, 0) != -EBADF)
            continue;
        if (const int r = put_null_on(nodes, fd); r != 0)
            return Error(-r,
                         "Cannot open /dev/null on descriptor " + std::to_string(fd) + ": " + Error::from_rc(r).text());
    }
    return {};
}

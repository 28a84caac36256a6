// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/standard_fds.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/linux/port_backend.h"

namespace {
// /dev/null on `fd`, which is closed while every lower one is open, so that
// open returns it.
int put_null_on(SysCalls& sys, int fd)
{
    const int r = sys.open("/dev/null", O_RDWR);
    if (r < 0)
        return r;
    if (r != fd) {
        UniqueFd(r, &sys).close();
        return -EBADF;
    }
    return sys.fcntl(fd, F_SETFD, 0) < 0 ? -EBADF : 0;
}
}  // namespace

bool open_standard_fds(SysCalls& sys, std::FILE* err)
{
    if (!sys.secure_exec())
        return true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (sys.fcntl(fd, F_GETFD, 0) != -EBADF)
            continue;
        if (const int r = put_null_on(sys, fd); r != 0) {
            std::fprintf(err, "*** Cannot open /dev/null on descriptor %d: %s\nProgram terminated.\n", fd,
                         errno_text(r).c_str());
            return false;
        }
    }
    return true;
}

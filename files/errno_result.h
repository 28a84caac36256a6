// SPDX-License-Identifier: GPL-2.0-or-later
// The files layer tells its callers why something failed in errno. A
// seam's answer, a negative errno on failure, is put there, and -1 given in
// its place; any other answer passes unchanged.
#pragma once
#include <cerrno>

template <typename T>
T errno_result(T rc)
{
    if (rc >= 0)
        return rc;
    errno = static_cast<int>(-rc);
    return -1;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {
// Checks who closes a descriptor held by UniqueFd, and when: after moves, reset, release and an
// explicit close. Whether one is still open is asked of the kernel, as F_GETFD fails on a closed
// number. CountingCloser stands in for the closing call, recording each descriptor and returning a
// chosen answer.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int open_null() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

class CountingCloser : public FdCloser {
public:
    std::vector<int> closed;
    int answer = 0;
    int close(int fd) override
    {
        // The descriptor is really closed as well, so the tests leak none while answer simulates a
        // failure.
        closed.push_back(fd);
        ::close(fd);
        return answer;
    }
};
}  // namespace

TEST(UniqueFd, ClosesOnceWhenItsOwnerGoes)
{
    const int fd = open_null();
    ASSERT_GE(fd, 0);
    {
        UniqueFd a(fd);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fd);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, ReleasedIsLeftOpenAndResetClosesTheOldOne)
{
    const int first = open_null();
    const int second = open_null();
    UniqueFd held(first);
    held.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(held.release(), second);
    EXPECT_TRUE(is_open(second));
    ::close(second);
}

// A failure being reported must survive the cleanup on the way out.
TEST(UniqueFd, KeepsErrnoWhileItCloses)
{
    UniqueFd held(open_null());
    // Set after open_null, because a failing open would overwrite errno.
    errno = ENOSPC;
    held.reset();
    EXPECT_EQ(errno, ENOSPC);
    errno = EXDEV;
    {
        const UniqueFd bad(9999);
    }  // EBADF from close is not the caller's error
    EXPECT_EQ(errno, EXDEV);
}

TEST(UniqueFd, ClosesThroughTheSeamThatOpenedIt)
{
    CountingCloser seam;
    const int fd = open_null();
    {
        const UniqueFd held(fd, &seam);
    }
    EXPECT_EQ(seam.closed, std::vector<int>{fd});

    const int again = open_null();
    UniqueFd checked(again, &seam);
    seam.answer = -EIO;
    EXPECT_EQ(checked.close(), -EIO);
    // The first close gave up the descriptor although it reported -EIO, so it is not tried again.
    EXPECT_EQ(checked.close(), 0);  // nothing held any more
    // One close from held and one from checked; the second checked.close() never reached the seam.
    EXPECT_EQ(seam.closed.size(), 2u);

    CountingCloser other;
    UniqueFd by_other(open_null());
    EXPECT_EQ(by_other.close_by(other), 0);
    EXPECT_EQ(other.closed.size(), 1u);
    EXPECT_FALSE(by_other.valid());
}

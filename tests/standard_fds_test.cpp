// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/standard_fds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "platform/linux/linux_port_table.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/pc_port.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/virtual_clock.h"

namespace {

struct FdCase {
    const char* name;
    bool secure;
    std::set<int> closed;
    std::vector<std::string> after;  // what descriptors 0 to 2 then hold
    int port_fd;                     // where the port's descriptor lands next
};

void PrintTo(const FdCase& c, std::ostream* os) { *os << c.name; }

class StandardFds : public testing::TestWithParam<FdCase> {};

TEST_P(StandardFds, ClosedOnesGetDevNullWhenPrivileged)
{
    const FdCase& c = GetParam();
    FakeKernel k;
    k.add(FakeParport{});
    k.secure = c.secure;
    k.std_closed = c.closed;
    ASSERT_TRUE(open_standard_fds(k, k).ok());
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EQ(k.fd_holds(fd), c.after[fd]) << "descriptor " << fd;
        if (c.after[fd] == "/dev/null") {
            EXPECT_FALSE(k.close_on_exec(fd)) << "descriptor " << fd;
        }
    }
    CapturedStream notes;
    VirtualClock clock;
    LinuxPortTable ports(k, clock, notes.file());
    const Result<ChosenPort> chosen = ports.table().reach(pc_place(0x378));
    ASSERT_TRUE(chosen.ok()) << chosen.error.text();
    EXPECT_EQ(k.fd_holds(c.port_fd), "/dev/parport0");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardFds,
    testing::Values(FdCase{"AllClosed", true, {0, 1, 2}, {"/dev/null", "/dev/null", "/dev/null"}, 3},
                    FdCase{"OutputClosed", true, {1}, {"std", "/dev/null", "std"}, 3},
                    FdCase{"InputAndErrorClosed", true, {0, 2}, {"/dev/null", "std", "/dev/null"}, 3},
                    FdCase{"NoneClosed", true, {}, {"std", "std", "std"}, 3},
                    FdCase{"UnprivilegedLeftAsStarted", false, {0, 1, 2}, {"closed", "closed", "closed"}, 0}),
    [](const testing::TestParamInfo<FdCase>& i) { return std::string(i.param.name); });

TEST(StandardFds, NothingOpenedWhenNoneIsClosed)
{
    FakeKernel k;
    k.secure = true;
    ASSERT_TRUE(open_standard_fds(k, k).ok());
    EXPECT_EQ(k.open_fds(), 0u);
}

TEST(StandardFds, NoDevNullEndsTheProgram)
{
    FakeKernel k;
    k.secure = true;
    k.std_closed = {1};
    k.dev_null = false;
    const Error e = open_standard_fds(k, k);
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(e.text(), "Cannot open /dev/null on descriptor 1: No such file or directory");
}

// The real kernel, in a child whose standard input and error are closed.
struct PrivilegedSysCalls : RealSysCalls {
    bool secure_exec() override { return true; }
};

bool is_dev_null(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3) && fcntl(fd, F_GETFD) == 0 &&
           (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

TEST(StandardFds, OnTheRealKernel)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        close(2);
        PrivilegedSysCalls sys;
        if (open_standard_fds(sys, sys).failed())
            _exit(1);
        if (!is_dev_null(0) || !is_dev_null(2))
            _exit(2);
        const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
        _exit(next > 2 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: failed, 2: not /dev/null read-write without close-on-exec, 3: reused";
}

}  // namespace

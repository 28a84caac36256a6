// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time class of the running kernel, asked for by a thread of a
// child process of its own (the class, the capabilities and the limit
// change there, never in the test's process).
//
// The refusal comes from what the kernel checks: no CAP_SYS_NICE (dropped,
// for root) and RLIMIT_RTPRIO 0. That it is not asked for again shows once
// the kernel would grant it: the limit raised to 1 (which needs a hard
// limit of 1 or more), or where the hard limit is 0, root's CAP_SYS_NICE
// taken back; and
// leaving the class needs the class first (root, or `rtprio` 1 for the
// user). Where the kernel gives neither, those checks are skipped with the
// reason.
#include "platform/fifo_class.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr const char* kSkip = "skip: ";

// What `body` says (empty: all held; "skip: why": it could not be shown),
// run in a new thread of a forked child and passed back through a pipe.
std::string in_a_child_thread(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string said;
        std::thread([&] { said = body(); }).join();
        const bool sent = write(fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        said += "the child did not end normally\n";
    return said;
}

// The calling thread's class, without the reset-on-fork flag.
int policy() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }

std::string why() { return std::strerror(errno); }

// CAP_SYS_NICE out of the thread's effective set, or back in it (from the
// permitted set, where root has it).
bool sys_nice(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const auto bit = static_cast<__u32>(1) << CAP_SYS_NICE;
    data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
    return syscall(SYS_capset, &header, data) == 0 && (data[0].effective & bit) == (on ? bit : 0);
}

bool set_rtprio(rlim_t value)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return false;
    limit.rlim_cur = value;
    return setrlimit(RLIMIT_RTPRIO, &limit) == 0;
}

void expect_said(const std::string& said)
{
    if (said.rfind(kSkip, 0) == 0)
        GTEST_SKIP() << said.substr(std::strlen(kSkip));
    EXPECT_EQ(said, "");
}

// Refused once, the class is not asked for again, even where the kernel
// would now grant it: a thread that wants it every hold asks one time.
TEST(FifoClass, ARefusalIsRemembered)
{
    expect_said(in_a_child_thread([]() -> std::string {
        if (!sys_nice(false))
            return "dropping CAP_SYS_NICE: " + why() + "\n";
        if (!set_rtprio(0))
            return "RLIMIT_RTPRIO 0: " + why() + "\n";
        std::string said;
        FifoClass fifo;
        if (fifo.enter())
            said += "enter() answered true without CAP_SYS_NICE and with RLIMIT_RTPRIO 0\n";
        if (policy() != SCHED_OTHER)
            said += "refused, the thread is in class " + std::to_string(policy()) + "\n";
        // Allowed now: by the limit, or else (a hard limit of 0) by root's capability.
        if (!set_rtprio(1) && !sys_nice(true))
            return said + kSkip + "neither RLIMIT_RTPRIO 1 (its hard limit is 0) nor CAP_SYS_NICE can be had here";
        FifoClass fresh;
        if (!fresh.enter())
            return said + kSkip + "the kernel refuses SCHED_FIFO even with RLIMIT_RTPRIO 1: " + why();
        fresh.leave();
        if (fifo.enter())
            said += "enter() asked again after a refusal, and got the class\n";
        if (policy() != SCHED_OTHER)
            said += "after the second enter() the thread is in class " + std::to_string(policy()) + "\n";
        return said;
    }));
}

// Granted, the thread is in SCHED_FIFO at its lowest priority, reset on
// fork; leave() puts it back in SCHED_OTHER at its nice value, and a later
// enter() is granted again.
TEST(FifoClass, LeaveGivesBackTheOrdinaryClass)
{
    expect_said(in_a_child_thread([]() -> std::string {
        const auto tid = static_cast<id_t>(gettid());
        if (setpriority(PRIO_PROCESS, tid, 5) != 0)
            return "nice 5: " + why() + "\n";
        std::string said;
        FifoClass fifo;
        for (int round = 1; round <= 2; ++round) {
            const std::string in_round = " (round " + std::to_string(round) + ")\n";
            if (!fifo.enter()) {
                if (policy() != SCHED_OTHER)
                    return said + "enter() answered false in class " + std::to_string(policy()) + in_round;
                return said + kSkip +
                       "the kernel gives this user no real-time class (it needs CAP_SYS_NICE or rtprio 1 in "
                       "/etc/security/limits.conf): " +
                       why();
            }
            sched_param param{};
            sched_getparam(0, &param);
            if (policy() != SCHED_FIFO || param.sched_priority != sched_get_priority_min(SCHED_FIFO))
                said += "entered: class " + std::to_string(policy()) + " at priority " +
                        std::to_string(param.sched_priority) + in_round;
            if ((sched_getscheduler(0) & SCHED_RESET_ON_FORK) == 0)
                said += "entered without SCHED_RESET_ON_FORK" + in_round;
            fifo.leave();
            if (policy() != SCHED_OTHER)
                said += "left: class " + std::to_string(policy()) + in_round;
            errno = 0;
            const int nice = getpriority(PRIO_PROCESS, tid);
            if (nice != 5)
                said += "left: nice " + std::to_string(nice) + in_round;
        }
        return said;
    }));
}

}  // namespace

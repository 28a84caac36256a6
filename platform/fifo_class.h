// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time class on Linux: SCHED_FIFO at priority 1, the lowest, with
// SCHED_RESET_ON_FORK, so that a child never inherits it. The kernel allows
// it to a user whose RLIMIT_RTPRIO is 1 or more (`rtprio` in
// /etc/security/limits.conf) and to a program with CAP_SYS_NICE; elsewhere
// the first enter() fails and no later one asks again. leave() returns to
// SCHED_OTHER, the nice value unchanged and the timer slack at 1 ns, as
// the real clock (platform/monotonic_clock.h) sets it.
#pragma once
#include "platform/realtime_class.h"

class FifoClass : public RealtimeClass {
public:
    static constexpr int kPriority = 1;
    bool enter() override;
    void leave() override;

private:
    bool refused_ = false;
};

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fifo_class.h"

#include <sched.h>
#include <sys/prctl.h>

bool FifoClass::enter()
{
    if (refused_)
        return false;
    const sched_param param{.sched_priority = kPriority};
    refused_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) != 0;
    return !refused_;
}

void FifoClass::leave()
{
    const sched_param param{.sched_priority = 0};
    sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &param);
    // The kernel gives a thread that leaves a real-time class the default
    // timer slack (50 us); the sleeps of the ordinary class need theirs.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

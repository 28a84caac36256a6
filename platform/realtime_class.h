// SPDX-License-Identifier: GPL-2.0-or-later
// A real-time scheduling class for the holds that sleep. A thread that wakes
// under it runs at once, ahead of every ordinary thread, so a hold wakes on
// time however busy the machine is; while it spins after the wake no
// ordinary thread takes its CPU away. enter() switches the calling thread
// to the class (false where it is not allowed, and from then on without
// asking again); leave() puts it back in the ordinary class. A busy wait
// must never stay in the class long: on a machine with one CPU nothing else
// would run.
#pragma once

class RealtimeClass {
public:
    virtual ~RealtimeClass() = default;
    virtual bool enter() = 0;
    virtual void leave() = 0;
};

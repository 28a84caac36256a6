// SPDX-License-Identifier: GPL-2.0-or-later
// How busy the rest of the machine was over a stretch of the benchmark: the
// CPU time all CPUs spent busy (from /proc/stat) less this process's own, per
// second of wall time, in CPUs. On a shared machine it tells whether an
// "idle" figure was taken while other programs ran.
#pragma once

class OtherLoad {
public:
    OtherLoad();
    double cpus() const;  // since construction; negative when /proc/stat cannot be read

private:
    double busy_s_;
    double own_s_;
    double wall_s_;
};

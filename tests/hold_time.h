// SPDX-License-Identifier: GPL-2.0-or-later
// A length the simulated device measured, against the nominal time of the
// hold that made it: never shorter, and longer only by the few microseconds
// the virtual clock spends on the accesses and clock readings around it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

constexpr std::int64_t kHoldSlackNs = 10'000;

inline testing::AssertionResult held_for(std::int64_t ns, std::int64_t nominal)
{
    if (ns >= nominal && ns <= nominal + kHoldSlackNs)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << ns << " ns for a hold of " << nominal << " ns";
}

// The nominal time of `count` writes at dly 1001 a millisecond, as the
// waits compute it.
inline std::int64_t nominal_at_1001(std::int64_t count) { return count * 1'000'000 / 1001; }

// SPDX-License-Identifier: GPL-2.0-or-later
// How many descriptors the test process has open: a file a test's code
// leaves open shows as one more.
#pragma once
#include <cstddef>
#include <filesystem>

inline std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

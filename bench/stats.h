// SPDX-License-Identifier: GPL-2.0-or-later
// Order statistics of a set of samples: min, median, p99 and max, taken by
// nearest rank (with few samples p99 is the max).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct Summary {
    std::size_t n = 0;
    double min = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
};

inline double nearest_rank(const std::vector<double>& sorted, double fraction)
{
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

inline Summary summarize(std::vector<double> samples)
{
    Summary s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.n = samples.size();
    s.min = samples.front();
    s.median = nearest_rank(samples, 0.5);
    s.p99 = nearest_rank(samples, 0.99);
    s.max = samples.back();
    return s;
}

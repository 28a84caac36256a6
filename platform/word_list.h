// SPDX-License-Identifier: GPL-2.0-or-later
// Items in a sentence: "a", "a and b", "a, b and c"; or joined by any
// separator: "a; b; c".
#pragma once
#include <string>
#include <vector>

inline std::string word_list(const std::vector<std::string>& items)
{
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            s += i + 1 == items.size() ? " and " : ", ";
        s += items[i];
    }
    return s;
}

inline std::string joined(const std::vector<std::string>& items, const char* between)
{
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            s += between;
        s += items[i];
    }
    return s;
}

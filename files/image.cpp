// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image.h"

// Scans the coverage flags once from address 0 upward and turns each unbroken run into one Span.
std::vector<Span> covered_spans(const Image& image)
{
    std::vector<Span> spans;
    std::size_t a = 0;
    while (a < kAddressSpace) {
        if (!image.covered[a]) {
            ++a;
            continue;
        }
        const std::size_t start = a;
        while (a < kAddressSpace && image.covered[a])
            ++a;
        // a is one past the run, at most 0x10000, so a - 1 fits 16 bits.
        spans.push_back(Span{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(a - 1)});
    }
    return spans;
}

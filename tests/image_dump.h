// SPDX-License-Identifier: GPL-2.0-or-later
// An image as text for test messages: "1006-100A: 01 02 03 04 05", its
// spans joined by "; ".
#pragma once
#include <cstdio>
#include <string>

#include "files/image_reader.h"

inline std::string dump(const Image& image)
{
    std::string text;
    char buf[16];
    for (const Span& span : covered_spans(image)) {
        if (!text.empty())
            text += "; ";
        std::snprintf(buf, sizeof buf, "%.4X-%.4X:", span.first, span.last);
        text += buf;
        for (std::uint32_t a = span.first; a <= span.last; ++a) {
            std::snprintf(buf, sizeof buf, " %.2X", image.bytes[a]);
            text += buf;
        }
    }
    return text;
}

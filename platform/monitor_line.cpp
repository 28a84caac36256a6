// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/monitor_line.h"

#include <algorithm>
#include <optional>

#include "platform/hex_value.h"
#include "platform/shown_text.h"

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits text at blanks.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A word of min_digits..max_digits hex digits, or nothing.
std::optional<unsigned> hex_word(std::string_view word, std::size_t min_digits, std::size_t max_digits)
{
    if (word.size() < min_digits || word.size() > max_digits)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : word) {
        const int d = hex_value(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

MonitorLine ignored(std::string why)
{
    MonitorLine m;
    m.kind = MonitorLineKind::Ignored;
    m.why = std::move(why);
    return m;
}

MonitorLine data_line(const std::vector<std::string_view>& w)
{
    MonitorLine m;
    m.kind = MonitorLineKind::Data;
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The first word is the colon, with or without a first byte after it.
        const std::string_view p = i == 0 ? w[0].substr(1) : w[i];
        if (p.empty())
            continue;
        const auto b = hex_word(p, 2, 2);
        if (!b)
            return ignored("not a byte of two hex digits: " + quoted_line(p));
        m.bytes.push_back(static_cast<std::uint8_t>(*b));
    }
    return m;
}

MonitorLine upload_line(const std::vector<std::string_view>& w, std::string_view line)
{
    const auto first = hex_word(w[1], 1, 4);
    const auto last = hex_word(w[2], 1, 4);
    if (!first || !last)
        return ignored("neither an address nor a data line: " + quoted_line(line));
    MonitorLine m;
    m.kind = MonitorLineKind::Upload;
    m.address = static_cast<std::uint16_t>(std::min(*first, *last));
    m.last = static_cast<std::uint16_t>(std::max(*first, *last));
    return m;
}
}  // namespace

MonitorLine read_monitor_line(std::string_view line)
{
    if (line.size() > MONITOR_LINE_MAX)
        return ignored("a line of " + std::to_string(line.size()) + " characters, longer than the device's " +
                       std::to_string(MONITOR_LINE_MAX) + ": " + quoted_line(line));
    const std::vector<std::string_view> w = words(line);
    if (w.empty())
        return MonitorLine{};
    if (w.size() == 1)
        if (const auto a = hex_word(w[0], 1, 4)) {
            MonitorLine m;
            m.kind = MonitorLineKind::Address;
            m.address = static_cast<std::uint16_t>(*a);
            return m;
        }
    if (w[0].front() == ':')
        return data_line(w);
    if (w.size() == 3 && w[0] == "U")
        return upload_line(w, line);
    return ignored("neither an address nor a data line: " + quoted_line(line));
}

std::string quoted_line(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string out(1, '"');  // appended, which GCC's -Wrestrict does not misread
    out += escaped(text.substr(0, kShown));
    if (text.size() > kShown)
        out += "...";
    out += '"';
    return out;
}

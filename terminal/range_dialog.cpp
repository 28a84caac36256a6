// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/range_dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include "link/download_feed.h"
#include "link/upload_block.h"
#include "link/wire.h"
#include "platform/parse_hex.h"

namespace {
enum class Answer { Value, Blank, GaveUp };

// One answer of the range dialog: the first four characters of a line count,
// read as scanf's "%x" reads them.
Answer read_address(Session& s, std::uint16_t& value)
{
    std::string line;
    const bool got = s.con.lines.read_line(line, 5, Typeahead::Keep);  // the next answer may follow
    if (!got || line.empty() || line[0] == '\n')
        return Answer::GaveUp;
    line.resize(std::min<std::size_t>(line.size(), 4));
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    if (i == line.size())
        return Answer::Blank;
    unsigned long v = 0;
    if (!parse_hex(line.c_str(), v))
        return Answer::GaveUp;
    value = static_cast<std::uint16_t>(v & 0xFFFF);
    return Answer::Value;
}

// Asks until the answer differs from the value it starts from (a blank
// answer leaves it). Returns false when the user gave up.
bool ask_address(Session& s, const char* prompt, std::uint16_t start, std::uint16_t& value)
{
    do {
        value = start;
        std::fputs(prompt, s.con.out);
        std::fflush(s.con.out);
        if (read_address(s, value) == Answer::GaveUp)
            return false;
    } while (value == start);
    return true;
}

}  // namespace

void store_range(std::array<std::uint8_t, 16>& vars, std::uint16_t from, std::uint16_t to)
{
    vars[VAR_PAGENO] = static_cast<std::uint8_t>(block_pages(from, to));
    vars[VAR_BEGAD] = static_cast<std::uint8_t>(from & 0xFF);
    vars[VAR_BEGAD + 1] = static_cast<std::uint8_t>(from >> 8);
    vars[VAR_ENDAD] = static_cast<std::uint8_t>(to & 0xFF);
    vars[VAR_ENDAD + 1] = static_cast<std::uint8_t>(to >> 8);
}

std::uint16_t ask_range(Session& s, std::uint16_t& range_from, std::uint16_t& range_to)
{
    auto& vars = s.feed.user_vars;
    for (;;) {
        std::uint16_t from = 0;
        std::uint16_t to = 0;
        if (!ask_address(s, "from address ? 0x", 0xFFFF, from))
            return 0;
        if (!ask_address(s, "to   address ? 0x", 0, to))
            return 0;
        const BlockRange range = in_order(from, to);
        from = range.first;
        to = range.last;
        store_range(vars, from, to);
        const std::uint32_t total = range_total(from, to);
        if (total <= MAX_UPLOAD) {
            range_from = from;
            range_to = to;
            return static_cast<std::uint16_t>(block_bytes(from, to));
        }
        std::fprintf(s.con.out, "\nSorry - this is too much. Total number of bytes including the ");
        std::fprintf(s.con.out, "complete last page cannot exceed %u bytes. ", static_cast<unsigned>(MAX_UPLOAD));
        std::fprintf(s.con.out, "Recommend to split your upload into two parts.\n\n");
    }
}

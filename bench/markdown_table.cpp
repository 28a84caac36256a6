// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/markdown_table.h"

#include <algorithm>
#include <cstdarg>

// Formats text for cells and prints rows padded to one width per column. strprintf cuts its result
// to fit the buffer; print() first measures the header and every row, then writes with those
// widths.
std::string strprintf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

void MarkdownTable::print(std::FILE* out) const
{
    // No column is narrower than 3, so a one-letter header still gets 5 dashes below it.
    std::vector<std::size_t> width(header_.size(), 3);
    auto widen = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size() && i < width.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    };
    widen(header_);
    for (const auto& row : rows_)
        widen(row);

    auto line = [&](const std::vector<std::string>& row) {
        std::fputc('|', out);
        for (std::size_t i = 0; i < width.size(); ++i) {
            // A short row gets empty cells; cells beyond the header's count are dropped.
            const std::string cell = i < row.size() ? row[i] : "";
            std::fprintf(out, " %-*s |", static_cast<int>(width[i]), cell.c_str());
        }
        std::fputc('\n', out);
    };
    line(header_);
    std::fputc('|', out);
    for (std::size_t w : width)
        std::fprintf(out, "%s|", std::string(w + 2, '-').c_str());
    std::fputc('\n', out);
    for (const auto& row : rows_)
        line(row);
    std::fputc('\n', out);
}

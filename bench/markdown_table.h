// SPDX-License-Identifier: GPL-2.0-or-later
// A Markdown table built row by row and printed with aligned columns, so the
// same text reads well in a terminal and renders on a web page.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

class MarkdownTable {
public:
    explicit MarkdownTable(std::vector<std::string> header) : header_(std::move(header)) {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print(std::FILE* out) const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

// printf into a std::string of at most 255 characters.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/file_menu.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {
constexpr const char* kReadPatterns[] = {"*.TUR", "*.APL", "*.BAS"};
constexpr const char* kWritePatterns[] = {"*.APL", "*.BIN"};
constexpr const char* kPrompt = "Enter choice or new filename: ";

Result<ChosenFile> open_chosen(const std::string& name, bool for_write, PipeRead pipe)
{
    // Cutting a name would open or create another file than the one typed.
    if (Error e = name_fits(name); e.failed())
        return e;
    ChosenFile chosen;
    chosen.name = name;
    if (for_write) {
        if (Error e = open_replacement(name, chosen.save); e.failed())
            return e;
        chosen.file = chosen.save.file;
    } else {
        const Result<std::FILE*> f = open_for_read(name, pipe);
        if (!f.ok())
            return f.error;
        chosen.file = f.value;
    }
    return chosen;
}

// The leading digits of a line as a number; any number past the last slot
// reads as kFileSlots, so no number is too large.
int menu_number(const std::string& line)
{
    int n = 0;
    for (std::size_t i = 0; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        n = std::min(n * 10 + (line[i] - '0'), kFileSlots);
    return n;
}

// A save answer of a number and more (1.BIN): a name, which the menu's
// rule would take as the number and so overwrite a file that was never
// named.
bool more_than_a_number(const std::string& line)
{
    const std::size_t end = line.find_first_not_of("0123456789");
    return end != std::string::npos && line.find_first_not_of(" \t", end) != std::string::npos;
}

// Says what the number alone chooses, and how to name such a file.
void refuse_number_and_more(const Console& con, const FileMenu& menu, const std::string& line, int n, int count)
{
    const std::string typed = shown_name(line, con.out_style).text;
    const std::string as_name = shown_name("./" + line, con.out_style).text;
    if (n >= count) {
        std::fprintf(con.out,
                     "*** '%s' would choose entry %d, which the menu does not have; type %s for a file "
                     "of that name.\n",
                     typed.c_str(), n, as_name.c_str());
    } else {
        const std::string entry = n == 0 ? "cancel command"
                                         : shown_name(menu.file_names[static_cast<std::size_t>(n)], con.out_style).text;
        std::fprintf(con.out, "*** '%s' would choose entry %d (%s); type %d for that, or %s for a file of that name.\n",
                     typed.c_str(), n, entry.c_str(), n, as_name.c_str());
    }
    std::fputs(kPrompt, con.out);
}
}  // namespace

ChosenFile file_dialog(const Console& con, DirSearch& dir, FileMenu& menu, FileKind& kind, bool for_write)
{
    const int count = build_file_list(dir, menu, for_write);
    std::fprintf(con.out, "\n%s options to choose from:\n\n", for_write ? "Upload" : "Download");
    print_menu(menu, con.out, count, con.out_style);
    std::fputs(kPrompt, con.out);
    return choose_file(con, menu, kind, for_write, count);
}

int build_file_list(DirSearch& dir, FileMenu& menu, bool for_write)
{
    menu = FileMenu{};
    int next = 1;
    if (for_write)
        for (const char* pattern : kWritePatterns)
            next = add_matches(dir, menu, next, for_write, pattern);
    else
        for (const char* pattern : kReadPatterns)
            next = add_matches(dir, menu, next, for_write, pattern);
    return next;
}

int add_matches(DirSearch& dir, FileMenu& menu, int next, bool for_write, const char* pattern)
{
    for (const DirEntry& e : dir.find(pattern)) {
        if (for_write && e.read_only)
            continue;
        if (next >= kFileSlots - 1)
            continue;
        menu.file_names[static_cast<std::size_t>(next++)] = e.name;
    }
    return next;
}

void print_menu(const FileMenu& menu, std::FILE* stream, int count, TextStyle style)
{
    const int rows = count < 40 ? 10 : 20;
    for (int r = 1; r <= rows && r <= count + 1; ++r) {
        for (int j = 0; j < 4; ++j) {
            const int e = (r - 1) + j * rows;
            if (e == 0) {
                std::fputs(" 0: cancel command ", stream);
                continue;
            }
            if (e > count)
                break;
            const std::string& name = menu.file_names[static_cast<std::size_t>(e)];
            if (!name.empty())
                std::fprintf(stream, "%2d: %s ", e, padded_name(name, kNameField, style).c_str());
        }
        std::fputc('\n', stream);
    }
}

ChosenFile choose_file(const Console& con, const FileMenu& menu, FileKind& kind, bool for_write, int count)
{
    std::string line;
    for (;;) {
        std::fflush(con.out);
        const bool got = con.lines.read_line(line, kMaxNameBytes + 1, Typeahead::Discard);
        if (!got) {
            kind = KIND_NONE;
            return {};
        }
        if (line.size() < 2)
            continue;  // an empty line: read the next without a new prompt
        if (line.back() == '\n')
            line.pop_back();

        std::string name = line;
        if (line[0] >= '0' && line[0] <= '9') {
            const int n = menu_number(line);
            if (for_write && more_than_a_number(line)) {
                refuse_number_and_more(con, menu, line, n, count);
                continue;
            }
            if (n == 0) {
                kind = KIND_NONE;
                return {};
            }
            if (n >= count) {
                std::fprintf(con.out, "Oops, we have only %d files, your choice: ", count - 1);
                continue;
            }
            name = menu.file_names[static_cast<std::size_t>(n)];
        }

        Result<ChosenFile> chosen = open_chosen(name, for_write, PipeRead::AsFound);
        if (!chosen.ok()) {
            std::fprintf(con.out, "*** '%s' can't be opened for %s.\n", shown_name(name, con.out_style).text.c_str(),
                         for_write ? "write" : "read");
            if (for_write)
                std::fprintf(con.out, "%s.\n", chosen.error.text().c_str());
            std::fputs(kPrompt, con.out);
            continue;
        }
        kind = classify(name);
        return std::move(chosen.value);
    }
}

Result<ChosenFile> open_named_file(const std::string& name, bool for_write)
{
    return open_chosen(name, for_write, PipeRead::WaitForWriter);
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/type_file.h"

#include "terminal/main_loop.h"

namespace {
// The device holds an unfinished line: the last character played was not
// a carriage return.
bool line_open(const Session& s) { return s.loop.last_typed != '\r'; }
}  // namespace

int starting_countdown(const Session& s, FileKind kind) { return kind == KIND_TUR ? s.tx.fast_countdown : 0; }

Typed type_file(Session& s, const std::function<bool()>& more)
{
    s.tx.fast_countdown = starting_countdown(s, s.file_kind);
    if (line_open(s)) {
        end_line(s, true);
        std::fflush(s.con.out);
        std::fprintf(s.con.err,
                     "Note: the line typed before '%s' had no line end; a carriage return was typed first.\n",
                     shown(s.loop.in_name, s.con.err_style).c_str());
    }
    const std::uint64_t lines_before = s.loop.typed_lines;
    Typed typed;
    typed.status = run_turns_while(s, more);
    typed.bytes = s.loop.in_offset;
    typed.lines = s.loop.typed_lines - lines_before;
    return typed;
}

bool end_last_line(Session& s, const std::string& shown_name)
{
    if (!line_open(s))
        return false;
    end_line(s, true);
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Note: '%s' ends without a line end; a carriage return was typed after it.\n",
                 shown_name.c_str());
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/download.h"

#include "files/file_menu.h"

namespace {
constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr std::uint8_t kIllegalValue = 0xEE;

// The index of v among the variable names, or -1.
int variable_index(int v)
{
    for (int i = 0; i < 16; ++i)
        if (hex_digits[i] == v)
            return i;
    return -1;
}

// The next byte of the input file, counted, or EOF.
int next_byte(Session& s)
{
    const int c = std::fgetc(s.loop.in_file);
    if (c != EOF)
        ++s.loop.in_offset;
    return c;
}

// v is the byte from the file (0xFF at its end): on a terminal it shows
// as a file name's character would.
void report_illegal_variable(Session& s, int v)
{
    s.loop.bad_reference = true;
    std::fflush(s.con.out);
    const char byte = static_cast<char>(v & 0xFF);
    if (s.con.err_style == TextStyle::raw)
        std::fprintf(s.con.err, "\n*** ERROR: $%c: illegal variable index, $EE used.\n", byte);
    else
        std::fprintf(s.con.err, "\n*** ERROR: $%s: illegal variable index, $EE used.\n",
                     shown_name(std::string_view(&byte, 1), s.con.err_style).text.c_str());
}

// The byte after a $, taken raw; yields the first hex digit of the value and
// leaves the second pending.
int expand_reference(Session& s)
{
    int v = next_byte(s);
    if (v >= 'a' && v <= 'z')
        v -= 0x20;
    const int i = variable_index(v);
    std::uint8_t value = kIllegalValue;
    if (i >= 0)
        value = s.feed.user_vars[static_cast<std::size_t>(i)];
    else
        report_illegal_variable(s, v);
    s.feed.pending_char = static_cast<std::uint8_t>(hex_digits[value & 0x0F]);
    return hex_digits[value >> 4];
}
}  // namespace

void download_dialog(Session& s)
{
    const ChosenFile chosen = file_dialog(s.con, s.menu, s.file_kind, false);
    s.loop.upload_pending = false;
    if (chosen.file == nullptr) {
        std::fprintf(s.con.out, "F3/F4 command cancelled.\n\n");
        return;
    }
    feed_file(s, chosen.file, chosen.name);
}

bool start_download(Session& s, const std::string& name)
{
    const ChosenFile chosen = open_named_file(name, false);
    if (chosen.file == nullptr)
        return false;
    s.file_kind = classify(name);
    s.loop.upload_pending = false;
    feed_file(s, chosen.file, name);
    return true;
}

void start_feed(Session& s, std::FILE* file, const std::string& name)
{
    s.loop.in_file = file;
    s.loop.in_name = name;
    s.loop.in_offset = 0;
    s.loop.nul_offset = -1;
    s.loop.bad_reference = false;
}

void feed_file(Session& s, std::FILE* file, const std::string& name)
{
    start_feed(s, file, name);
    s.loop.tur_mode = s.file_kind == KIND_TUR;
    std::fputc('\n', s.con.out);
}

void report_end_byte(const Session& s)
{
    if (s.loop.nul_offset < 0)
        return;
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' holds a byte 0 at offset %lld: the download ended there.\n",
                 shown_name(s.loop.in_name, s.con.err_style).text.c_str(),
                 static_cast<long long>(s.loop.nul_offset));
}

int get_fchr(Session& s)
{
    if (s.loop.in_file == nullptr) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "\n*** BUG: get_fchr() with open file.\n");
        return FCHR_FATAL;
    }
    int c = 0;
    if (s.feed.pending_char != 0) {
        c = s.feed.pending_char;
        s.feed.pending_char = 0;
    } else {
        c = next_byte(s);
    }
    if (c == kCR)
        c = next_byte(s);
    if (c == EOF)
        return 0;
    if (s.con.keys.key_waiting())
        return 0;  // the character in hand is lost; the key is left for the main loop
    if (c == 0) {
        s.loop.nul_offset = static_cast<std::int64_t>(s.loop.in_offset - 1);
        return 0;  // a byte 0 ends the file as its end does
    }
    if (c == kLF)
        c = kCR;
    if (s.file_kind != KIND_APL || c != '$')
        return c;
    return expand_reference(s);
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/download.h"

#include "files/file_menu.h"
#include "link/transmitter.h"

namespace {
// The file being fed, with the keyboard's key-waiting test.
class InFileSource : public FileSource {
public:
    InFileSource(Session& s) : FileSource(s.loop.in_file, s.loop.in_offset), keys_(s.con.keys), last_(s.loop.last_byte)
    {}
    int take() override
    {
        const int c = FileSource::take();
        if (c != FEED_END)
            last_ = c;
        return c;
    }
    bool key_waiting() override { return keys_.key_waiting(); }

private:
    Keyboard& keys_;
    int& last_;
};

// v is the byte from the file, or FEED_END at its end: on a terminal it
// shows as a file name's character would.
void report_illegal_variable(Session& s, int v)
{
    s.loop.bad_reference = true;
    std::fflush(s.con.out);
    const char byte = static_cast<char>(v & 0xFF);
    if (v == FEED_END)
        std::fprintf(s.con.err, "\n*** ERROR: $ at end of file: illegal variable index, $EE used.\n");
    else if (s.con.err_style == TextStyle::raw)
        std::fprintf(s.con.err, "\n*** ERROR: $%c: illegal variable index, $EE used.\n", byte);
    else
        std::fprintf(s.con.err, "\n*** ERROR: $%s: illegal variable index, $EE used.\n",
                     shown_name(std::string_view(&byte, 1), s.con.err_style).text.c_str());
}
}  // namespace

void download_dialog(Session& s)
{
    const ChosenFile chosen = file_dialog(s.con, s.dir, s.menu, s.file_kind, false);
    s.loop.upload_pending = false;
    if (chosen.file == nullptr) {
        std::fprintf(s.con.out, "F3/F4 command cancelled.\n\n");
        return;
    }
    feed_file(s, chosen.file, chosen.name, s.file_kind);
}

Error start_download(Session& s, const std::string& name)
{
    const Result<ChosenFile> chosen = open_named_file(name, false);
    if (!chosen.ok())
        return chosen.error;
    s.loop.upload_pending = false;
    feed_file(s, chosen.value.file, name, classify(name));
    return {};
}

void start_feed(Session& s, std::FILE* file, const std::string& name, FileKind kind)
{
    s.file_kind = kind;
    s.loop.tur_mode = kind == KIND_TUR;
    s.loop.in_file = file;
    s.loop.in_name = name;
    s.loop.in_offset = 0;
    s.loop.last_byte = -1;
    s.loop.nul_offset = -1;
    s.loop.bad_reference = false;
    s.loop.high_offset = -1;
    s.loop.high_bytes = 0;
}

void feed_file(Session& s, std::FILE* file, const std::string& name, FileKind kind)
{
    start_feed(s, file, name, kind);
    std::fputc('\n', s.con.out);
}

void report_end_byte(const Session& s)
{
    if (s.loop.nul_offset < 0)
        return;
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' holds a byte 0 at offset %lld: the download ended there.\n",
                 shown_name(s.loop.in_name, s.con.err_style).text.c_str(), static_cast<long long>(s.loop.nul_offset));
}

void report_high_bytes(const Session& s)
{
    if (s.loop.high_offset < 0)
        return;
    const std::string name = shown(s.loop.in_name, s.con.err_style);
    std::fflush(s.con.out);
    std::fprintf(s.con.err,
                 "*** %s: byte 0x%.2X at offset %lld went out as 0x%.2X: the device takes 7-bit characters\n",
                 name.c_str(), static_cast<unsigned>(s.loop.high_byte), static_cast<long long>(s.loop.high_offset),
                 static_cast<unsigned>(wire_code(s.loop.high_byte)));
    if (s.loop.high_bytes > 1)
        std::fprintf(s.con.err, "*** %s: %llu more byte%s above 0x7F went out without bit 7\n", name.c_str(),
                     static_cast<unsigned long long>(s.loop.high_bytes - 1), s.loop.high_bytes == 2 ? "" : "s");
}

int get_fchr(Session& s)
{
    if (s.loop.in_file == nullptr) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "\n*** BUG: get_fchr() with open file.\n");
        return FCHR_FATAL;
    }
    InFileSource source(s);
    const Fed fed = feed_next(s.feed, s.file_kind, source);
    switch (fed.step) {
    case FeedStep::End:
    case FeedStep::Key: return 0;  // a key: the character in hand is lost, the key left for the main loop
    case FeedStep::Nul:
        s.loop.nul_offset = static_cast<std::int64_t>(fed.offset);
        return 0;  // a byte 0 ends the file as its end does
    case FeedStep::Char: break;
    }
    if (fed.bad_reference)
        report_illegal_variable(s, fed.bad_variable);
    if (fed.ch >= 0x80 && s.loop.high_offset < 0) {
        s.loop.high_offset = static_cast<std::int64_t>(fed.offset);
        s.loop.high_byte = static_cast<std::uint8_t>(fed.ch);
    }
    s.loop.high_bytes += fed.ch >= 0x80;
    return fed.ch;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "files/image_writer.h"
#include "files/replace_file.h"
#include "link/port_setup.h"
#include "link/receiver.h"
#include "link/wire.h"
#include "platform/shown_text.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"
#include "terminal/script_notes.h"
#include "terminal/type_file.h"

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

// PAGENO, BEGAD and ENDAD as the script's $ references read them.
void store_range(std::array<std::uint8_t, 16>& vars, std::uint16_t from, std::uint16_t to)
{
    const auto pages = static_cast<std::uint16_t>(page_end(to) - (from & ~(PAGE - 1)) + 1);
    vars[VAR_PAGENO] = static_cast<std::uint8_t>(pages >> 8);
    vars[VAR_BEGAD] = static_cast<std::uint8_t>(from & 0xFF);
    vars[VAR_BEGAD + 1] = static_cast<std::uint8_t>(from >> 8);
    vars[VAR_ENDAD] = static_cast<std::uint8_t>(to & 0xFF);
    vars[VAR_ENDAD + 1] = static_cast<std::uint8_t>(to >> 8);
}

// Why the script cannot be typed, as the message gives it: the file not
// found, or what else kept it from being opened.
std::string missing_reason(int error)
{
    if (error == ENOENT || error == 0)
        return "file not found";
    std::string why = std::strerror(error);
    if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
}

// The dialog says it on standard output as it always has; an action on
// standard error, as for any other file it cannot open, with the real
// reason.
void report_missing_script(Session& s, bool from_action, int error)
{
    if (from_action) {
        report_unreadable_script(s, error);
    } else {
        std::fprintf(s.con.out, "No upload possible without '%s' (file not found)\n",
                     shown(s.upload.script, s.con.out_style).c_str());
    }
    std::fprintf(s.con.out, "F4 command terminated.\n\n");
}

// Says so when the open script is another user's or others may change it.
void note_foreign_script(Session& s, std::FILE* script)
{
    struct stat st {};
    if (fstat(fileno(script), &st) != 0)
        return;
    const uid_t me = getuid();
    const std::string owner = st.st_uid != me ? user_name(st.st_uid) : std::string();
    const auto notes = script_notes(shown(s.upload.script, s.con.err_style), st, me, shown(owner, s.con.err_style));
    std::string told = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    for (const std::string& note : notes)
        told += "\n" + note;
    // Each block of a verify types the script again: the same notes once.
    if (notes.empty() || told == s.upload.noted)
        return;
    s.upload.noted = told;
    std::fflush(s.con.out);
    for (const std::string& note : notes)
        std::fprintf(s.con.err, "%s\n", note.c_str());
}

// A script planted in a shared folder is not typed, from the dialog as from
// an action: standard error says whose it is and what to do instead.
}  // namespace

void report_planted_script(const Session& s, const Refusal& refusal)
{
    const std::string owner = shown(user_name(refusal.owner), s.con.err_style);
    const std::string why = refusal.why == kOthersLink ? "a link of user " + owner + " in a shared folder leads to it"
                                                       : "it belongs to user " + owner + ", in a shared folder";
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "No upload possible without '%s' (%s)\n", shown(s.upload.script, s.con.err_style).c_str(),
                 why.c_str());
    std::fprintf(s.con.err, "Another user may have put it there. Use a script of your own, in a folder of your own "
                            "(--upload-script=FILE).\n");
    std::fprintf(s.con.out, "F4 command terminated.\n\n");
}

namespace {
bool open_upload_script(Session& s, bool from_action)
{
    errno = 0;
    Refusal refusal;
    std::FILE* script = open_script_for_read(
        s.upload.script, s.upload.script_named ? PipeRead::WaitForWriter : PipeRead::AsFound, refusal);
    if (script == nullptr && refusal.why != nullptr) {
        report_planted_script(s, refusal);
        return false;
    }
    if (script == nullptr) {
        // A folder opens but is refused without an errno of its own.
        report_missing_script(s, from_action, errno != 0 ? errno : EISDIR);
        return false;
    }
    note_foreign_script(s, script);
    start_feed(s, script, s.upload.script);
    s.file_kind = KIND_APL;
    return true;
}

void type_script(Session& s)
{
    std::fputs("\n", s.con.out);
    s.loop.upload_pending = true;
}

// Reception, the control pulse, the counts and the check.
Fetch receive_upload(Session& s)
{
    s.loop.upload_pending = false;
    receive_block(s.port, s.rx, echo_stream(s));
    ctrl_pulse(s.port, CTRL_IDLE, CTRL_F1);
    std::fprintf(s.con.out, "\nUpload exit.\n");
    std::fprintf(s.con.out, "%u bytes expected, %u bytes received.\n", static_cast<unsigned>(s.upload.expected_bytes),
                 static_cast<unsigned>(s.rx.rx_count));
    std::fflush(s.con.out);
    if (!block_checksum_ok(s.rx)) {
        std::fprintf(s.con.err, "*** Checksum error ***\nNo file generated.\n");
        if (s.rx.rx_count != 0)
            return Fetch::BadCheck;
        // A script whose last line has no line end never reaches the
        // device: its monitor acts on a carriage return.
        std::fprintf(s.con.err, "*** Nothing came back: does '%s' end with a line end?\n",
                     shown(s.upload.script, s.con.err_style).c_str());
        return Fetch::NoAnswer;
    }
    std::fprintf(s.con.out, "Checksum OK!\n");
    // A block that checks out may still be of another length than the range
    // asks for: a short one would leave the image holding the check bytes and
    // whatever an earlier block left, a long one is memory from elsewhere
    // (a script that asks for another range).
    const unsigned expected = s.upload.expected_bytes;
    const unsigned received = s.rx.rx_count;
    if (received != expected) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Block too %s: %u bytes expected, %u received ***\nNo file generated.\n",
                     received < expected ? "short" : "long", expected, received);
        return received < expected ? Fetch::Short : Fetch::Long;
    }
    return Fetch::Ok;
}
}  // namespace

void report_unreadable_script(const Session& s, int error)
{
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "No upload possible without '%s' (%s)\n", shown(s.upload.script, s.con.err_style).c_str(),
                 missing_reason(error).c_str());
    std::fprintf(s.con.err, "The script asks the device for the range; for the simulated device it is the line "
                            "'U $3$2 $5$4' (first and last address). --upload-script=FILE names another.\n");
}

std::uint32_t range_total(std::uint16_t from, std::uint16_t to)
{
    return page_end(to) - from + 1;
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
        if (to < from)
            std::swap(from, to);
        store_range(vars, from, to);
        const std::uint32_t total = range_total(from, to);
        if (total <= MAX_UPLOAD) {
            range_from = from;
            range_to = to;
            return static_cast<std::uint16_t>(total + 2);
        }
        std::fprintf(s.con.out, "\nSorry - this is too much. Total number of bytes including the ");
        std::fprintf(s.con.out, "complete last page cannot exceed %u bytes. ", static_cast<unsigned>(MAX_UPLOAD));
        std::fprintf(s.con.out, "Recommend to split your upload into two parts.\n\n");
    }
}

void upload_start(Session& s)
{
    std::fprintf(s.con.out, "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n");
    if (!open_upload_script(s, false))
        return;
    s.upload.range_from = 0;
    s.upload.range_to = 0;
    s.upload.expected_bytes = ask_range(s, s.upload.range_from, s.upload.range_to);
    if (s.upload.expected_bytes == 0) {
        std::fclose(s.loop.in_file);
        s.loop.in_file = nullptr;
        std::fprintf(s.con.out, "F4 command terminated by user.\n\n");
        return;
    }
    type_script(s);
}

bool start_upload(Session& s, std::uint16_t first, std::uint16_t last)
{
    std::fprintf(s.con.out, "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n");
    if (!open_upload_script(s, true))
        return false;
    if (last < first)
        std::swap(first, last);
    store_range(s.feed.user_vars, first, last);
    s.upload.range_from = first;
    s.upload.range_to = last;
    const std::uint32_t total = std::min<std::uint32_t>(range_total(first, last), MAX_UPLOAD);
    s.upload.expected_bytes = static_cast<std::uint16_t>(total + 2);
    type_script(s);
    return true;
}

void upload_completion(Session& s)
{
    s.upload.fetched = receive_upload(s);
    if (s.upload.fetched != Fetch::Ok || !s.upload.ask_save)
        return;
    ChosenFile chosen = file_dialog(s.con, s.menu, s.file_kind, true);
    if (chosen.file == nullptr) {
        std::fprintf(s.con.out, "F3/F4 command cancelled.\n\n");
        return;
    }
    save_image(s, chosen);
}

Fetch fetch_range(Session& s, std::uint16_t first, std::uint16_t last)
{
    if (!start_upload(s, first, last))
        return Fetch::NoScript;
    s.upload.ask_save = false;
    s.upload.fetched = Fetch::NoAnswer;
    const Typed typed = type_file(s, [&] { return s.loop.upload_pending; });
    s.upload.ask_save = true;
    return typed.status != 0 ? Fetch::PortLost : s.upload.fetched;
}

bool begin_save(Session& s, const std::string& name, ChosenFile& chosen)
{
    chosen = open_named_file(name, true);
    if (chosen.file != nullptr)
        return true;
    const std::string reason = refusal_reason(chosen.save, errno);
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' can't be opened for %s: %s.\n", shown(name, s.con.err_style).c_str(), "write",
                 reason.c_str());
    return false;
}

bool save_upload(Session& s, const std::string& name, ChosenFile& chosen)
{
    s.file_kind = classify(name);
    const ImageFormat format = image_format(name);
    const bool records = format == ImageFormat::IntelHex || format == ImageFormat::SRecord;
    return save_image(s, chosen, records ? format : saved_format(s.file_kind));
}

bool save_image(Session& s, ChosenFile& chosen) { return save_image(s, chosen, saved_format(s.file_kind)); }

bool save_image(Session& s, ChosenFile& chosen, ImageFormat format)
{
    std::fprintf(s.con.out, "Creating file ...");
    std::fflush(s.con.out);
    errno = 0;
    const bool written = chosen.save.file != nullptr &&
                         write_image_as(s.upload.range_from, s.upload.range_to, chosen.save.file, format, s.rx);
    int error = errno;
    bool ok = false;
    if (written) {
        ok = commit_replacement(chosen.save);
        error = errno;
    } else {
        abandon_replacement(chosen.save);
    }
    chosen.file = nullptr;
    if (ok) {
        std::fprintf(s.con.out, "\nDone.\n\n");
    } else {
        // Standard output keeps its text; on a terminal the name and the
        // reason come on the line after it.
        std::fprintf(s.con.out, "\n*** got an error status when closing file.\n");
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** '%s' was not saved whole: %s.\n", shown(chosen.name, s.con.err_style).c_str(),
                     error != 0 ? std::strerror(error) : "the system gave no reason");
        std::fputs("\n", s.con.out);
    }
    std::fputs("\n", s.con.out);
    return ok;
}

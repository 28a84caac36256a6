// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "files/file_menu.h"
#include "files/name_walk.h"
#include "files/replace_file.h"
#include "platform/shown_text.h"
#include "terminal/download.h"
#include "terminal/script_notes.h"

namespace {
// Why the script cannot be typed, as the message gives it: the file not
// found, or what else kept it from being opened.
std::string missing_reason(const Error& error)
{
    if (error.code() == ENOENT || error.ok())
        return "file not found";
    std::string why = error.text();
    if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
}

// The dialog says it on standard output as it always has; an action on
// standard error, as for any other file it cannot open, with the real
// reason.
void report_missing_script(Session& s, bool from_action, const Error& error)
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
}  // namespace

// A script planted in a shared folder is not typed, from the dialog as from
// an action: standard error says whose it is and what to do instead.
void report_planted_script(const Session& s, const Error& refusal)
{
    const std::string owner = shown(user_name(refusal.owner()), s.con.err_style);
    const std::string why = refusal.reason() == kOthersLink
                                ? "a link of user " + owner + " in a shared folder leads to it"
                                : "it belongs to user " + owner + ", in a shared folder";
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "No upload possible without '%s' (%s)\n", shown(s.upload.script, s.con.err_style).c_str(),
                 why.c_str());
    std::fprintf(s.con.err, "Another user may have put it there. Use a script of your own, in a folder of your own "
                            "(--upload-script=FILE).\n");
    std::fprintf(s.con.out, "F4 command terminated.\n\n");
}

void report_unreadable_script(const Session& s, const Error& error)
{
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "No upload possible without '%s' (%s)\n", shown(s.upload.script, s.con.err_style).c_str(),
                 missing_reason(error).c_str());
    std::fprintf(s.con.err, "The script asks the device for the range; for the simulated device it is the line "
                            "'U $3$2 $5$4' (first and last address). --upload-script=FILE names another.\n");
}

bool open_upload_script(Session& s, bool from_action)
{
    const Result<std::FILE*> script =
        open_script_for_read(s.upload.script, s.upload.script_named ? PipeRead::WaitForWriter : PipeRead::AsFound);
    if (planted(script.error)) {
        report_planted_script(s, script.error);
        return false;
    }
    if (!script.ok()) {
        report_missing_script(s, from_action, script.error);
        return false;
    }
    note_foreign_script(s, script.value);
    start_feed(s, script.value, s.upload.script, KIND_APL);  // its T is a character, its $ a reference
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The dialogs' line handling on any typed lines: the range dialog, the file
// dialog for reading and for writing, and the upload start.
//
// Input: byte 0 picks the dialog (mod 4); the rest is what the user types,
// lines ended by line feeds, each typed once the one before is read. A "/"
// is typed as "_": names stay inside the scratch folder, which holds files
// of every kind, a read-only file, a folder with a file's name, a named pipe
// and links.
//
// Properties:
//  - the range dialog gives up (0, the caller's range untouched) or returns
//    a range within the limit whose size, page count and user variables
//    agree; it prints nothing but its questions and the "Sorry" text;
//  - the file dialog returns no file and KIND_NONE, or a file and the kind
//    of its name; a file for writing is a temporary beside the file it
//    replaces, which is a regular file or none (never a folder, a pipe or
//    a link);
//  - no dialog changes, creates or removes a file of the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "terminal/range_dialog.h"
#include "terminal/upload.h"

namespace {

namespace fs = std::filesystem;

std::string scratch;

struct Snapshot {
    std::map<std::string, std::string> entries;  // name -> type, size, mode and time
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot()
{
    Snapshot s;
    for (const fs::directory_entry& e : fs::directory_iterator(scratch)) {
        struct stat st {};
        lstat(e.path().c_str(), &st);
        s.entries[e.path().filename()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                                         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return s;
}

std::string show(const Snapshot& s)
{
    std::string text;
    for (const auto& [name, what] : s.entries)
        text += name + " " + what + "\n";
    return text;
}

void make_folder()
{
    const auto put = [](const char* name, const char* text, mode_t mode) {
        std::FILE* f = std::fopen(name, "wb");
        std::fputs(text, f);
        std::fclose(f);
        chmod(name, mode);
    };
    put(UPLOAD_SCRIPT, "U $3$2 $5$4\n", 0644);
    put("A.TUR", "T10 PRINT\n", 0644);
    put("B.APL", "1000\n: 01 02\n", 0644);
    put("C.BAS", "10 REM\n", 0644);
    put("D.BIN", "\x01\x02", 0444);
    put("lower.apl", "x", 0644);
    mkdir("E.APL", 0755);
    mkfifo("PIPE.TUR", 0644);
    symlink("C.BAS", "LINK.BAS");
    symlink("NOWHERE", "GONE.APL");
}

const std::string kFrom = "from address ? 0x";
const std::string kTo = "to   address ? 0x";
const std::string kSorry =
    "\nSorry - this is too much. Total number of bytes including the complete last page cannot exceed 49152 bytes. "
    "Recommend to split your upload into two parts.\n\n";

// The text is made of the range dialog's questions and its "Sorry" only.
bool only_range_text(std::string_view text)
{
    while (!text.empty()) {
        bool found = false;
        for (const std::string& piece : {kFrom, kTo, kSorry})
            if (text.substr(0, piece.size()) == piece) {
                text.remove_prefix(piece.size());
                found = true;
            }
        if (!found)
            return false;
    }
    return true;
}

void check_range(fuzz::FuzzSim& sim, std::uint16_t expected, std::uint16_t from, std::uint16_t to)
{
    if (expected == 0)
        return;
    const auto& v = sim.s.feed.user_vars;
    const std::uint32_t total = (static_cast<std::uint32_t>(to) | 0xFF) - from + 1;
    fuzz::check(from <= to, "a reversed range");
    fuzz::check(total <= MAX_UPLOAD, "a range over the limit");
    fuzz::check(expected == total + 2, "another byte count than the range's");
    fuzz::check((v[VAR_BEGAD] | v[VAR_BEGAD + 1] << 8) == from, "BEGAD is not the first address");
    fuzz::check((v[VAR_ENDAD] | v[VAR_ENDAD + 1] << 8) == to, "ENDAD is not the last address");
    const std::uint32_t pages = ((static_cast<std::uint32_t>(to) | 0xFF) - (from & 0xFF00) + 1) >> 8;
    fuzz::check(v[VAR_PAGENO] == (pages & 0xFF), "PAGENO is not the page count");
}

void range_dialog(fuzz::FuzzSim& sim)
{
    std::uint16_t from = 0xAAAA;
    std::uint16_t to = 0x5555;
    const std::uint16_t expected = ask_range(sim.s, from, to);
    if (expected == 0)
        fuzz::check(from == 0xAAAA && to == 0x5555, "the range changed although the user gave up");
    check_range(sim, expected, from, to);
    fuzz::check(only_range_text(sim.out.text()), "other text in the range dialog", [&] { return sim.out.text(); });
}

void file_dialog_for(fuzz::FuzzSim& sim, bool for_write)
{
    const std::string title = for_write ? "\nUpload options to choose from:\n\n"
                                        : "\nDownload options to choose from:\n\n";
    ChosenFile chosen = file_dialog(sim.s.con, sim.s.dir, sim.s.menu, sim.s.file_kind, for_write);
    fuzz::check(sim.out.text().rfind(title, 0) == 0, "the menu does not begin with its title");
    if (chosen.file == nullptr) {
        fuzz::check(sim.s.file_kind == KIND_NONE, "no file, but a kind");
        fuzz::check(chosen.save.file == nullptr, "a temporary file without a choice");
        return;
    }
    fuzz::check(sim.s.file_kind != KIND_NONE, "a file without a kind");
    if (for_write) {
        fuzz::check(chosen.file == chosen.save.file, "the file for writing is not the temporary one");
        if (chosen.save.name.find('/') == std::string::npos)  // not a link resolved to its file
            fuzz::check(sim.s.file_kind == classify(chosen.save.name), "the kind is not that of the name");
        fuzz::check(chosen.save.temp_name.empty(), "the temporary file has a name before the commit");
        struct stat st {};
        fuzz::check(lstat(chosen.save.name.c_str(), &st) != 0 || S_ISREG(st.st_mode),
                    "a save would replace something other than a regular file");
        abandon_replacement(chosen.save);
    } else {
        std::fclose(chosen.file);
    }
}

void upload_start_with(fuzz::FuzzSim& sim)
{
    upload_start(sim.s);
    if (sim.s.loop.in_file == nullptr) {
        fuzz::check(!sim.s.loop.upload_pending, "an upload pending without its script");
        return;
    }
    fuzz::check(sim.s.loop.upload_pending, "the script is open but no upload pending");
    fuzz::check(sim.s.file_kind == KIND_APL, "the script is not fed as APL");
    check_range(sim, sim.s.upload.expected_bytes, sim.s.upload.range_from, sim.s.upload.range_to);
    std::fclose(sim.s.loop.in_file);
    sim.s.loop.in_file = nullptr;
}

Snapshot before;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = fuzz::enter_scratch_folder();
    make_folder();
    before = snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string typed(reinterpret_cast<const char*>(data + 1), size - 1);
    std::replace(typed.begin(), typed.end(), '/', '_');

    auto sim = fuzz::make_sim();
    sim->keys.answers(typed);  // each line once the one before is read
    switch (data[0] % 4) {
    case 0: range_dialog(*sim); break;
    case 1: file_dialog_for(*sim, false); break;
    case 2: file_dialog_for(*sim, true); break;
    case 3: upload_start_with(*sim); break;
    }
    const Snapshot after = snapshot();
    fuzz::check(after == before, "the folder changed",
                [&] { return "before:\n" + show(before) + "after:\n" + show(after); });
    return 0;
}

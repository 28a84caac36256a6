// SPDX-License-Identifier: GPL-2.0-or-later
// The file menu of both transfer directions: the current directory's files
// that suit the direction, listed as a numbered menu in columns; the user
// types a number or a file name. The chosen file's extension sets file_kind.
//
// A line that begins with a digit is a menu number; in the save dialog a
// number followed by more (1.BIN) is refused, saying what it would choose
// and that ./1.BIN names such a file, and the dialog asks again. Any other
// line is a name of up to kMaxNameBytes bytes; a longer one cannot be opened. A
// named pipe nobody writes reads as empty here (files/read_open.h). A file
// for reading is opened at once (a directory counts as a failed open); for
// writing the dialog only checks the name and begins the save
// (files/replace_file.h): the temporary file is made, still without a name,
// or the file itself opened, never truncated. Nothing reaches the disk before the commit.
// A name that cannot be written gets its reason on the line after the
// can't-be-opened message.
#pragma once
#include <array>
#include <cstdio>
#include <string>

#include "files/read_open.h"
#include "files/replace_file.h"
#include "link/file_kind.h"
#include "platform/console.h"
#include "platform/dir_search.h"
#include "platform/error.h"

constexpr int kFileSlots = 80;              // slot 0 is the cancel entry, 1..78 hold names, 79 stays empty
constexpr std::size_t kMaxNameBytes = 255;  // the platform's limit for a file name
constexpr int kNameField = 14;              // menu columns for a name; a longer one is shown whole

struct FileMenu {
    std::array<std::string, kFileSlots> file_names{};
};

// A file chosen in the dialog. For reading, `file` is the opened file; for
// writing it is where the image of `save` goes (kept in memory), which
// upload_completion commits.
struct ChosenFile {
    std::FILE* file = nullptr;  // none: the dialog was cancelled
    std::string name;           // the name it was opened by
    Replacement save;           // for writing only
};

// The dialog lists the files `dir` finds into `menu` and sets `kind` from the chosen name.
ChosenFile file_dialog(const Console& con, DirSearch& dir, FileMenu& menu, FileKind& kind, bool for_write);
int build_file_list(DirSearch& dir, FileMenu& menu, bool for_write);
int add_matches(DirSearch& dir, FileMenu& menu, int next, bool for_write, const char* pattern);
void print_menu(const FileMenu& menu, std::FILE* stream, int count, TextStyle style = TextStyle::raw);
ChosenFile choose_file(const Console& con, const FileMenu& menu, FileKind& kind, bool for_write, int count);
FileKind classify(const std::string& name);

// Opens a name given on the command line as the dialog opens a typed one:
// for reading the file (a named pipe waits for its writer), for writing its
// replacement begun; else why it cannot be opened.
Result<ChosenFile> open_named_file(const std::string& name, bool for_write);

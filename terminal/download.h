// SPDX-License-Identifier: GPL-2.0-or-later
// The download feed: F3 picks a file, and from then on the main loop takes
// its characters from get_fchr until the file ends or a key is pressed.
//
// download_dialog asks for the file; start_download takes a name given on
// the command line instead. Both end in feed_file, so everything after the
// choice is the same.
#pragma once
#include <string>

#include "platform/error.h"
#include "terminal/session.h"

constexpr int FCHR_FATAL = -1;  // get_fchr called with no file open; the program ends with status 1

void download_dialog(Session& s);

// Opens `name` as the dialog opens a typed name and sets file_kind from it.
// When it cannot be opened, says why, with nothing changed.
Error start_download(Session& s, const std::string& name);

// Makes `file`, opened by `name`, the input file the main loop feeds from
// the next turn on, as a file of `kind`.
void feed_file(Session& s, std::FILE* file, const std::string& name, FileKind kind);

// The input file set without feed_file's line: the upload script. What a
// typed file decides is set here from `kind`, once, as its typing begins:
// file_kind (its $ references, its carriage-return hold) and tur_mode (its
// T markers); nothing of the file typed before carries over.
void start_feed(Session& s, std::FILE* file, const std::string& name, FileKind kind);

// After a file has ended: when a byte 0 ended it, a line on standard
// error names the file and the offset of the 0.
void report_end_byte(const Session& s);

// After --send's file: when it held bytes above 0x7F, which reach the
// device without their bit 7, a line on standard error names the first,
// its offset and what went out; another line counts the rest.
void report_high_bytes(const Session& s);

// The next character for the device (1..255); 0 when the file has ended, a
// key is waiting or the file holds a byte 0; FCHR_FATAL on the internal error.
int get_fchr(Session& s);

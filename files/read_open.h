// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a file for reading: each name is opened once and what was opened
// is what gets read; nothing is looked up by name a second time.
//
// The open itself never waits. A named pipe opened without waiting sees
// the end of its input at once while no writer has it open, which suits a
// dialog (a pipe nobody writes must not hang it). A name given on the
// command line is read as a pipe is: the first read waits for a writer,
// and what it writes is the file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/name_walk.h"
#include "platform/error.h"
#include "platform/save_calls.h"

// The platform's limits for a name: each part of a path at most
// kMaxNameBytes bytes, the whole shorter than PATH_MAX, no byte 0. Else
// ENOENT (empty), EINVAL (a byte 0) or ENAMETOOLONG.
Error name_fits(const std::string& name);

enum class PipeRead {
    AsFound,        // a pipe with no writer reads as empty
    WaitForWriter,  // a named pipe waits for its writer (and its data)
};

// Every name is found part by part as files/name_walk.h says: in a shared
// folder a link of another user is refused, at any part of the name, and
// so is a file with another hard link there. What is opened is the file
// that was checked, never a link.

// The file the user named, opened for binary reading. A folder is refused
// (EISDIR). Another user's own file may be read.
Result<std::FILE*> open_for_read(const std::string& name, PipeRead pipe = PipeRead::AsFound,
                                 SaveCalls& calls = real_save_calls());

// Why `name` cannot be opened for reading, without opening it (a pipe's
// writer is neither waited for nor let go); none when it can. A folder
// gives EISDIR.
Error read_refusal(const std::string& name, SaveCalls& calls = real_save_calls());

// The upload script, which types whatever it holds into the device: opened
// as open_for_read opens a file, except that in a shared folder only the
// user's own or root's is used; another user's is refused as planted
// (Planted::File, its owner).
Result<std::FILE*> open_script_for_read(const std::string& name, PipeRead pipe, SaveCalls& calls = real_save_calls());

// Why the upload script cannot be used, found and checked as
// open_script_for_read does but not opened; none when it can.
Error script_refusal(const std::string& name, SaveCalls& calls = real_save_calls());

// A regular file opened for reading, with its size; anything else is
// refused (not_regular(): a pipe or device would be used up by reading it,
// or a waiting writer let go), and is not opened for reading at all. `owners` as for
// the file it stands for: Owners::Trusted for the upload script.
Result<std::FILE*> open_regular_for_read(const std::string& name, std::uint64_t& size, Owners owners = Owners::Anyone,
                                         SaveCalls& calls = real_save_calls());

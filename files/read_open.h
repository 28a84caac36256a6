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

// The file opened for binary reading. A folder is refused (EISDIR).
Result<std::FILE*> open_for_read(const std::string& name, PipeRead pipe = PipeRead::AsFound);

// Why `name` cannot be opened for reading, without opening it (a pipe's
// writer is neither waited for nor let go); none when it can. A folder
// gives EISDIR.
Error read_refusal(const std::string& name);

// The upload script, which types whatever it holds into the device: opened
// as open_for_read opens a file, once its name is found as a save's is
// (files/name_walk.h). In a shared folder a link or a file of another user
// (anyone but the user and the folder's owner) is refused as planted
// (files/name_walk.h), saying why and whose. What is opened is the file
// that was checked.
Result<std::FILE*> open_script_for_read(const std::string& name, PipeRead pipe, SaveCalls& calls = real_save_calls());

// Why the upload script cannot be used, found and checked as
// open_script_for_read does but not opened; none when it can.
Error script_refusal(const std::string& name, SaveCalls& calls = real_save_calls());

// A regular file opened for reading, with its size; anything else is
// refused (a pipe or device would be used up by reading it, or a waiting
// writer let go), and is not opened for reading at all.
Result<std::FILE*> open_regular_for_read(const std::string& name, std::uint64_t& size);

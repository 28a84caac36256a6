// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim's --memory=FILE: the simulated device keeps its 64 KiB in FILE
// from one run to the next, as a real device keeps its memory while the
// PC's program comes and goes.
//
// Before the run, FILE is read into `memory`: a FILE that does not exist
// yet, or is empty, leaves the device's starting pattern; a FILE of any
// size but 65,536 bytes is refused, so that no other file is taken for
// memory and written over. Its save is begun then, as an upload's is
// (files/replace_file.h), so that a FILE that cannot be written fails
// before anything is typed. The run itself goes on in a child process
// (platform/child_run.h), its device's memory in `memory`, which the
// child shares; however the child ends (its status, Ctrl-C, a signal, a
// crash, even SIGKILL), the parent then commits the memory as every save
// is committed, whole or not at all, and ends as the child ended.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

// `memory` is the device's 65,536 bytes, shared with a child (SharedBytes).
// The exit status: the run's, or that of a FILE refused or not saved.
int run_keeping_memory(const std::string& file, std::span<std::uint8_t> memory, const std::function<int()>& run);

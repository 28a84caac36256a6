// SPDX-License-Identifier: GPL-2.0-or-later
// A file that must not outlive the program: the temporary file of a save in
// progress. A signal that ends the program removes it first (the terminal
// guard's handlers call remove_pending_file), so a save cut short leaves
// the chosen file untouched and nothing beside it.
//
// One file at a time; the name is copied into static storage, since a
// signal handler can reach nothing else.
#pragma once
#include <fcntl.h>

#include <string>

// From now on a signal that ends the program removes `name`, taken relative
// to the open folder `dir` (which must stay open until the file is cleared).
// A name too long to keep is not registered; returns false then.
bool set_pending_removal(int dir, const std::string& name);
inline bool set_pending_removal(const std::string& path) { return set_pending_removal(AT_FDCWD, path); }

// The file is no longer temporary (renamed into place, or removed).
void clear_pending_removal();

// Async-signal-safe: removes the registered file, if any.
void remove_pending_file();

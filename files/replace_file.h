// Saving without ever losing a file: the new contents go to a temporary file
// beside the chosen name, which replaces the chosen file only when every
// write and the close succeeded.
#pragma once
#include <cstdio>
#include <string>

struct Replacement {
    std::FILE* file = nullptr;  // open for binary writing; null when nothing is open
    std::string name;           // the chosen name, replaced on commit
    std::string temp_path;      // the temporary file beside it
};

// Checks that `name` can be created or replaced (a regular file or none,
// not read-only - also for root - and its folder writable) and opens the
// temporary file. A name that is a link stands for the file it leads to,
// which is replaced while the link stays; a link that leads nowhere is
// refused. Returns false, with errno set and nothing created, when it
// cannot.
bool open_replacement(const std::string& name, Replacement& r);

// Closes the temporary file and, if no write and no close failed, moves it
// over the chosen name (which keeps its permissions; a new file gets the
// usual 0666 less the umask). Returns false on any error: the temporary
// file is removed and a file that had the chosen name is left as it was.
bool commit_replacement(Replacement& r);

// Closes and removes the temporary file; the chosen name is untouched.
void abandon_replacement(Replacement& r);

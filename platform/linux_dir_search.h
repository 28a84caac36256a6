// SPDX-License-Identifier: GPL-2.0-or-later
// Directory search of the current directory on Linux, answered as the PC's
// file system did: regular files (a symbolic link counts when it leads to
// one) whose names match a wildcard pattern without regard to case, so
// "*.TUR" finds prog.tur. Hidden files (a leading dot), directories and
// other entries are left out. Matches come in byte order of their names.
// A file is read-only when none of its write permission bits is set.
#pragma once
#include "platform/dir_search.h"

class LinuxDirSearch : public DirSearch {
public:
    std::vector<DirEntry> find(std::string_view pattern) override;
};

// SPDX-License-Identifier: GPL-2.0-or-later
// Search of the current directory by wildcard pattern ("*.TUR"), as the PC's
// file system answered it: regular files only, each with its read-only flag.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct DirEntry {
    std::string name;
    bool read_only = false;
};

class DirSearch {
public:
    virtual ~DirSearch() = default;
    virtual std::vector<DirEntry> find(std::string_view pattern) = 0;
};

// A search that finds nothing, for a session that never lists the
// directory: its file menu offers only the cancel entry.
class NoDirSearch final : public DirSearch {
public:
    std::vector<DirEntry> find(std::string_view /*pattern*/) override { return {}; }
};

// One shared instance; it holds no state.
inline DirSearch& no_dir_search()
{
    static NoDirSearch none;
    return none;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux_dir_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

std::vector<DirEntry> LinuxDirSearch::find(std::string_view pattern)
{
    std::vector<DirEntry> found;
    DIR* dir = opendir(".");
    if (dir == nullptr)
        return found;
    const std::string pat(pattern);
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        if (fnmatch(pat.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        struct stat st {};
        if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.push_back({name, (st.st_mode & 0222) == 0});
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return found;
}

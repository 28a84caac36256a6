// Directory search of the current directory on Linux.
#pragma once
#include "platform/dir_search.h"

class LinuxDirSearch : public DirSearch {
public:
    std::vector<DirEntry> find(std::string_view pattern) override;
};

#include "platform/linux_dir_search.h"

std::vector<DirEntry> LinuxDirSearch::find(std::string_view) { return {}; }

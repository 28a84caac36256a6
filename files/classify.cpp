// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstring>

#include "files/file_menu.h"

namespace {
// Entry i gives kind i / 2 + 1; the comparison is case-sensitive, so only
// these two spellings of each extension count.
constexpr const char* ext_table[] = {"tur", "TUR", "apl", "APL", "bas", "BAS", "bin", "BIN", nullptr};
}  // namespace

FileKind classify(const std::string& name)
{
    // The extension is that of the file's own name, not of a folder in its path.
    const std::size_t start = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start)
        return KIND_OTHER;
    const char* ext = name.c_str() + dot + 1;
    for (int i = 0; ext_table[i] != nullptr; ++i)
        if (std::strncmp(ext, ext_table[i], 3) == 0)
            return static_cast<FileKind>(i / 2 + 1);
    return KIND_OTHER;
}

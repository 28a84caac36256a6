// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/script_notes.h"

#include <unistd.h>

std::vector<std::string> script_notes(const std::string& shown, const struct stat& st, uid_t me,
                                      const std::string& owner)
{
    std::vector<std::string> notes;
    if (st.st_uid != me && st.st_uid != 0)
        notes.push_back("Note: " + shown + " belongs to user " + owner);
    if ((st.st_mode & S_IWOTH) != 0)
        notes.push_back("Note: " + shown + " can be changed by others");
    return notes;
}

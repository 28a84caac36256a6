// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/user_name.h"

#include <pwd.h>

std::string user_name(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buf[1024];
    if (getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

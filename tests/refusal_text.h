// SPDX-License-Identifier: GPL-2.0-or-later
// The reason a refusal of a planted name gives, naming the owner: the
// tests' own copy of the texts, so that a change to them shows.
#pragma once
#include <sys/types.h>

#include <string>

#include "platform/error.h"
#include "platform/user_name.h"

inline std::string refusal_text(Planted what, uid_t owner)
{
    if (what == Planted::HardLink)
        return "File with another hard link in a shared folder";
    return std::string(what == Planted::Link ? "Link" : "File") + " of user " + user_name(owner) +
           " in a shared folder";
}

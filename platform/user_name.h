// SPDX-License-Identifier: GPL-2.0-or-later
// Users by name, for the messages that say whose a file or a link is.
#pragma once
#include <sys/types.h>

#include <string>

// The login name of uid, or its number when it has none.
std::string user_name(uid_t uid);

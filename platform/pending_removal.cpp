// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pending_removal.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {
char pending_path[PATH_MAX];
volatile sig_atomic_t pending = 0;
}  // namespace

bool set_pending_removal(const std::string& path)
{
    pending = 0;
    if (path.empty() || path.size() >= sizeof pending_path)
        return false;
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    pending = 1;
    return true;
}

void clear_pending_removal() { pending = 0; }

void remove_pending_file()
{
    if (pending != 0)
        unlink(pending_path);
    pending = 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pending_removal.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

namespace {
char pending_path[PATH_MAX];
volatile sig_atomic_t pending_dir = AT_FDCWD;
volatile sig_atomic_t pending = 0;
}  // namespace

bool set_pending_removal(int dir, const std::string& name)
{
    pending = 0;
    if (name.empty() || name.size() >= sizeof pending_path)
        return false;
    std::memcpy(pending_path, name.c_str(), name.size() + 1);
    pending_dir = dir;
    pending = 1;
    return true;
}

void clear_pending_removal() { pending = 0; }

void remove_pending_file()
{
    if (pending != 0)
        unlinkat(pending_dir, pending_path, 0);
    pending = 0;
}

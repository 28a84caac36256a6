// Giving up set-user-ID root once the port is reached: the real, effective
// and saved ids all become the real user's (group first, while still root),
// so every file is then opened as the user who started the program. Port
// permission already granted stays: an open ppdev descriptor, and ioperm's
// grant, which the kernel keeps across the change.
#pragma once
#include <string>

#include "platform/linux/sys_calls.h"

// Empty on success (also when there was nothing to give up), else why not.
std::string drop_privileges(SysCalls& sys);

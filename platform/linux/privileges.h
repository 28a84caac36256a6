// SPDX-License-Identifier: GPL-2.0-or-later
// Giving back every privilege once the port is reached, before any user
// file is opened:
// - set-group-ID and set-user-ID: the real, effective and saved ids all
//   become the real user's (group first, while still root);
// - capabilities (file capabilities such as cap_sys_rawio+ep, or ambient ones
//   handed down by the parent): for any user but root the permitted,
//   effective, inheritable and ambient sets are cleared, then read back
//   empty. Root keeps its own; they come with the user, not the program.
// Each step is checked afterwards; any failure is returned, and the caller
// ends the program. Port permission already granted stays: an open ppdev
// descriptor, and ioperm's grant, which the kernel keeps across both changes.
#pragma once
#include "platform/error.h"
#include "platform/linux/capability_calls.h"
#include "platform/linux/identity_calls.h"

// No error on success (also when there was nothing to give up), else why not.
Error drop_privileges(IdentityCalls& ids, CapabilityCalls& caps);

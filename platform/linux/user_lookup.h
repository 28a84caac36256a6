// SPDX-License-Identifier: GPL-2.0-or-later
// The lookup of a --device name, once and as the real user sees it. Started
// with privileges its user lacks (set-user-ID, set-group-ID, a file
// capability), the program takes the user's file-system identity for it
// (setfsuid, setfsgid), which gives up the file-system capabilities, and
// sets its effective capabilities aside, so that no other capability helps
// either: CAP_SYS_PTRACE, say, would let it follow /proc/PID/cwd and
// /proc/PID/root of another user's process, and a name behind them would
// then say whether it exists and what it is. Both come back after the
// lookup; the permitted set is never touched. Root keeps its own: they come
// with the user, not with the program.
//
// What it found is held by an O_PATH descriptor, which opens nothing yet.
#pragma once
#include <string>

#include "platform/error.h"
#include "platform/linux/capability_calls.h"
#include "platform/linux/identity_calls.h"
#include "platform/linux/node_calls.h"
#include "platform/unique_fd.h"

// The file `device` names, or why not, in words that name it.
Result<UniqueFd> look_up_as_user(NodeCalls& nodes, IdentityCalls& ids, CapabilityCalls& caps,
                                 const std::string& device);

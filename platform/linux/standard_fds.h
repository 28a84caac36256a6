// SPDX-License-Identifier: GPL-2.0-or-later
// A privileged program (set-user-ID, set-group-ID, file capabilities) may be
// started with standard input, output or error closed, so that the next file
// it opens lands on descriptor 0, 1 or 2 and takes writes meant for the
// console. Before anything else is opened, each closed one of the three gets
// /dev/null, opened for reading and writing and kept across exec. An
// unprivileged program is left as it was started.
#pragma once
#include "platform/error.h"
#include "platform/linux/identity_calls.h"
#include "platform/linux/node_calls.h"

// An error, naming the descriptor, when /dev/null cannot be put in place:
// the program should then end with status 1.
Error open_standard_fds(NodeCalls& nodes, IdentityCalls& ids);

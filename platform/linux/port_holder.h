// SPDX-License-Identifier: GPL-2.0-or-later
// Who holds a port. Every driver or ppdev user registered on parportN has a
// folder named after it in /proc/sys/dev/parport/parportN/devices (beside
// the file "active"): lp0 for the printer driver, ppdev0 for a program
// that claimed /dev/parport0. While one is registered, an exclusive claim
// fails.
#pragma once
#include <string>
#include <vector>

#include "platform/linux/node_calls.h"
#include "platform/linux/parport_map.h"

// The kernel's names of those registered on the port, in name order.
std::vector<std::string> port_holders(NodeCalls& nodes, int number);

// Whether a program holds the port through ppdev (another lpterm, say).
bool held_through_ppdev(NodeCalls& nodes, const ParportInfo& info);

// Why `device` (the port's node, or a link to it) cannot be claimed, with
// the fix: the holders by name where the kernel lists them.
std::string held_reason(NodeCalls& nodes, const ParportInfo& info, const std::string& device);

// SPDX-License-Identifier: GPL-2.0-or-later
// What lpterm can tell a user about hardware and drivers it cannot use.
//
// A USB printer cable ("USB to parallel" adapter) shows as /dev/usb/lpN,
// the usblp driver's character device (major 180). It speaks only the
// printer protocol, whole print jobs to a printer, and cannot set the
// port's lines one at a time, which the device needs.
//
// A kernel without parport drivers is told apart from drivers not loaded
// by what modprobe would find: the kernel's release
// (/proc/sys/kernel/osrelease), its modules folder /lib/modules/RELEASE,
// the module files of parport_pc (kernel/drivers/parport/) and ppdev
// (kernel/drivers/char/) there, and modules.builtin for drivers built in.
// A kernel that cannot load modules at all has no /proc/modules.
#pragma once
#include <string>

#include "platform/linux/node_calls.h"

inline constexpr unsigned kUsbPrinterMajor = 180;

// Why `device`, which is not a ppdev node, cannot be used, and what can.
std::string not_ppdev_reason(const std::string& device, const NodeInfo& node);

// Why the parport drivers cannot be loaded on this kernel, when it has
// none of them (neither as modules nor built in, or no modules at all);
// empty when they are there, only not loaded, or when that cannot be told.
std::string missing_drivers_reason(NodeCalls& calls);

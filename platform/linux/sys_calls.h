// SPDX-License-Identifier: GPL-2.0-or-later
// Every seam of the Linux system calls at once, for what drives all the
// backends (platform/linux/linux_port_table.h) and for what implements them
// all: RealSysCalls, and the tests' fake kernel. Each backend takes only the
// seams it uses.
#pragma once
#include "platform/linux/capability_calls.h"
#include "platform/linux/identity_calls.h"
#include "platform/linux/node_calls.h"
#include "platform/linux/port_calls.h"

class SysCalls : public PortCalls, public NodeCalls, public IdentityCalls, public CapabilityCalls {};

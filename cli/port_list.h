// SPDX-License-Identifier: GPL-2.0-or-later
// --list: the ports the backends know, one line each
// (platform/port_listing.h), the one plain lpterm would use marked
// default=yes. No port is touched.
#pragma once
#include <cstdio>

#include "platform/port_table.h"

// The exit status: 0, or 1 after saying on `err` what to do when no
// backend knows a port.
int list_ports(PortTable& table, std::FILE* out, std::FILE* err, const char* program);

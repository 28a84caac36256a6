// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge's calls (platform/linux/ftdi_calls.h) over libftdi1, with
// libusb for where a board sits on the bus and sysfs for what the kernel
// knows of it (its serial number, the drivers on its interfaces) without
// opening it. A build without libftdi1 has none (no_ftdi_calls.cpp), and
// lpterm's table then no bridge row.
#pragma once
#include <memory>

#include "platform/linux/ftdi_calls.h"

// The calls over libftdi1; none in a build without it.
std::unique_ptr<FtdiCalls> make_ftdi_calls();

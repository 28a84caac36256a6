// SPDX-License-Identifier: GPL-2.0-or-later
// A build without libftdi1 (cmake -DLPTERM_FTDI=OFF): no bridge row.
#include "platform/linux/real_ftdi_calls.h"

std::unique_ptr<FtdiCalls> make_ftdi_calls() { return nullptr; }

// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/port_backend.h"

#include <cstring>

std::string errno_text(int negative_errno) { return std::strerror(-negative_errno); }

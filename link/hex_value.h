// SPDX-License-Identifier: GPL-2.0-or-later
// platform/hex_value.h, by its older name.
#pragma once
#include "platform/hex_value.h"

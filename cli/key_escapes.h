// SPDX-License-Identifier: GPL-2.0-or-later
// The escapes of --keys: \r \n \t \e \\ \xHH, and the 7-bit rule for
// every code they give.
#pragma once
#include <string>

#include "platform/error.h"

// TEXT of --keys with its escapes resolved into `keys`: \r \n \t \e \\ \xHH.
// EINVAL with the reason for an unknown or unfinished escape or a code that
// cannot be sent as a key (\x00).
Error decode_keys(const std::string& text, std::string& keys);

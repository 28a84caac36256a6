// SPDX-License-Identifier: GPL-2.0-or-later
// The escapes of --keys: \r \n \t \e \\ \xHH, and the 7-bit rule for
// every code they give.
#pragma once
#include <string>

// TEXT of --keys with its escapes resolved: \r \n \t \e \\ \xHH. False with
// the reason for an unknown or unfinished escape or a code that cannot be
// sent as a key (\x00).
bool decode_keys(const std::string& text, std::string& keys, std::string& why);

// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of --help and --version.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The text of --help, for `program` (lpterm or lpterm-sim).
void print_usage(std::FILE* out, const char* program);

// The text of --version: "<program> <version>", the licence, and the
// backends built in, in the order the program probes them.
void print_version(std::FILE* out, const char* program, const std::vector<std::string>& backends);

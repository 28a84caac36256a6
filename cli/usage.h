// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of --help and --version.
#pragma once
#include <cstdio>

// The text of --help, for `program` (lpterm or lpterm-sim).
void print_usage(std::FILE* out, const char* program);

// The text of --version: "<program> <version>".
void print_version(std::FILE* out, const char* program);

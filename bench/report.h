// SPDX-License-Identifier: GPL-2.0-or-later
// The Markdown report of one run: a table of the targets, then one table
// per measurement, each with a line on how it was made.
#pragma once
#include <cstdio>
#include <string>

#include "bench/results.h"

// command: how the run was started; load_nice: the niceness of the load.
void print_report(std::FILE* out, const std::string& command, int load_nice, const Results& r);

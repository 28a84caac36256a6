// SPDX-License-Identifier: GPL-2.0-or-later
// The shell as the end-to-end tests use it: whether a tool is installed,
// and a command line run in a test's folder with what it printed caught.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

// Whether `tool` is on the PATH.
inline bool have_tool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs a shell command line in dir, its standard output and error caught in
// dir's files out and err; standard input is the test's unless the command
// line says otherwise.
inline Outcome shell(const TempDir& dir, const std::string& command)
{
    const std::string line = "cd '" + dir.path() + "' && " + command + " >out 2>err";
    const int w = std::system(line.c_str());
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, TempDir::read(dir.file("out")), TempDir::read(dir.file("err"))};
}

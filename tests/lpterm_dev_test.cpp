// SPDX-License-Identifier: GPL-2.0-or-later
// scripts/lpterm-dev without a command: its whole usage, from its own
// comment block.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

TEST(LptermDev, WithoutACommandPrintsItsWholeUsage)
{
    const std::string script = std::string(LPTERM_SOURCE_DIR) + "/scripts/lpterm-dev";
    std::FILE* p = popen(("'" + script + "' </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_TRUE(out.starts_with("Builds, tests and starts lpterm from a clean clone.\n")) << out;
    EXPECT_EQ(out.find("SPDX"), std::string::npos) << out;
    EXPECT_EQ(out.find("set -euo"), std::string::npos) << out;
    for (const char* command : {"sim", "test", "release", "asan", "deps", "fuzz", "soak", "bench", "package"})
        EXPECT_NE(out.find("scripts/lpterm-dev " + std::string(command) + " "), std::string::npos) << command;
    EXPECT_TRUE(out.ends_with("the tests that need srec_cat or\nsdasz80).\n")) << out;  // the last sentence, whole
}

}  // namespace

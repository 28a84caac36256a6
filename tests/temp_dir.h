// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh temporary directory as the current directory for one test, and
// small helpers to fill it. The old current directory and a clean /tmp come
// back when it goes.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDir {
public:
    TempDir()
    {
        char old[PATH_MAX];
        if (getcwd(old, sizeof old) != nullptr)
            old_ = old;
        char templ[] = "/tmp/lpterm-test-XXXXXX";
        if (mkdtemp(templ) != nullptr)
            path_ = templ;
        EXPECT_FALSE(path_.empty());
        EXPECT_EQ(chdir(path_.c_str()), 0);
    }
    ~TempDir()
    {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    static void write(const std::string& name, const std::string& content, mode_t mode = 0644)
    {
        std::ofstream(name, std::ios::binary) << content;
        EXPECT_EQ(chmod(name.c_str(), mode), 0) << name;
    }

    static std::string read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string old_;
    std::string path_;
};

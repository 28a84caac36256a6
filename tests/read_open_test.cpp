// SPDX-License-Identifier: GPL-2.0-or-later
// Opening files for reading: the name limits, a named pipe read as a pipe,
// and the probe that opens nothing but a regular file.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/read_open.h"
#include "temp_dir.h"

namespace {

TEST(NameFits, EachPartAndTheWhole)
{
    const std::string part(255, 'n');
    EXPECT_TRUE(name_fits(part));
    EXPECT_FALSE(name_fits(part + "n"));
    EXPECT_TRUE(name_fits(part + "/" + part + "/x"));
    EXPECT_FALSE(name_fits("a/" + part + "n/x"));
    EXPECT_TRUE(name_fits("/" + part + "/"));
    std::string deep;
    while (deep.size() < PATH_MAX)
        deep += "abc/";
    EXPECT_TRUE(name_fits(deep.substr(0, PATH_MAX - 1)));
    EXPECT_FALSE(name_fits(deep.substr(0, PATH_MAX - 1) + "x"));
    EXPECT_FALSE(name_fits(""));
    EXPECT_FALSE(name_fits(std::string("a\0b", 3)));
}

// The writer comes after the open, as a shell's "printf > fifo &" may.
TEST(OpenForRead, ANamedPipeOnTheCommandLineWaitsForItsWriter)
{
    TempDir dir;
    ASSERT_EQ(mkfifo("F.APL", 0644), 0);
    std::thread writer([] {
        const int fd = open("F.APL", O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "2000\n", 5), 5);
        close(fd);
    });
    std::FILE* f = open_for_read("F.APL", PipeRead::WaitForWriter);
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 5u);
    EXPECT_STREQ(text, "2000\n");
    std::fclose(f);
    writer.join();
}

TEST(OpenForRead, AFolderAndALongPartAreRefused)
{
    TempDir dir;
    ASSERT_EQ(mkdir("D", 0755), 0);
    errno = 0;
    EXPECT_EQ(open_for_read("D"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(open_for_read(std::string(256, 'n')), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(OpenRegular, OnlyARegularFileIsOpened)
{
    TempDir dir;
    TempDir::write("R.APL", "2000\n: 01\n");
    std::uint64_t size = 0;
    std::FILE* f = open_regular_for_read("R.APL", size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::fgetc(f), '2');
    std::fclose(f);
    ASSERT_EQ(mkdir("D", 0755), 0);
    EXPECT_EQ(open_regular_for_read("D", size), nullptr);
    EXPECT_EQ(open_regular_for_read("/dev/zero", size), nullptr);
    EXPECT_EQ(open_regular_for_read("NONE", size), nullptr);
}

// A name swapped for a pipe is not opened for reading: a writer waiting
// for a reader is not let go to write into nothing.
TEST(OpenRegular, APipeIsNeverOpenedForReading)
{
    TempDir dir;
    ASSERT_EQ(mkfifo("S.APL", 0644), 0);
    std::uint64_t size = 0;
    EXPECT_EQ(open_regular_for_read("S.APL", size), nullptr);
    // No reader has it open, so a writer that does not wait finds none.
    errno = 0;
    EXPECT_EQ(open("S.APL", O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux_dir_search.h"
#include "temp_dir.h"

namespace {

// The tests pass bare names to write, mkdir and symlink, so they rely on dir having made its fresh
// directory the current one.
class LinuxDirSearchTest : public testing::Test {
protected:
    TempDir dir;
    LinuxDirSearch search;
};

// Joins the entries in the order find returned them, so one string comparison checks names, order
// and the read_only flag together.
std::string listing(const std::vector<DirEntry>& found)
{
    std::string text;
    for (const DirEntry& e : found)
        text += e.name + (e.read_only ? "(ro) " : " ");
    return text;
}

TEST_F(LinuxDirSearchTest, RegularFilesMatchingWithoutRegardToCaseInByteOrder)
{
    for (const char* name :
         {"prog.tur", "B.TUR", "c.Tur", "z.tur", "\xC3\xA9.tur", ".hidden.tur", "x.tura", "tur", "a.apl"})
        TempDir::write(name, "x");
    TempDir::write("ro.tur", "x", 0444);        // read-only for root too
    TempDir::write("rw-group.tur", "x", 0424);  // one write bit is enough
    ASSERT_EQ(mkdir("d.tur", 0755), 0);
    ASSERT_EQ(symlink("prog.tur", "link.tur"), 0);
    ASSERT_EQ(symlink("ro.tur", "rolink.tur"), 0);
    ASSERT_EQ(symlink("missing", "broken.tur"), 0);
    ASSERT_EQ(symlink("d.tur", "dirlink.tur"), 0);
    ASSERT_EQ(mkfifo("f.tur", 0644), 0);

    // In byte order B (0x42) sorts before c (0x63), and the name starting with 0xC3 comes last.
    // The hidden file, the directory, the FIFO, the broken link and the link to a directory are
    // left out.
    EXPECT_EQ(listing(search.find("*.TUR")),
              "B.TUR c.Tur link.tur prog.tur ro.tur(ro) rolink.tur(ro) rw-group.tur z.tur \xC3\xA9.tur ");
    EXPECT_EQ(listing(search.find("*.APL")), "a.apl ");
    EXPECT_EQ(listing(search.find("*.BAS")), "");
}

}  // namespace

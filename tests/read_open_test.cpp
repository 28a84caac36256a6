// SPDX-License-Identifier: GPL-2.0-or-later
// Opening files for reading: the name limits, a named pipe read as a pipe,
// the probe that opens nothing but a regular file, and the upload script
// that another user may have planted in a shared folder.
#include "files/read_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "platform/sim/faulty_save_calls.h"
#include "temp_dir.h"

namespace {

TEST(NameFits, EachPartAndTheWhole)
{
    const std::string part(255, 'n');
    EXPECT_TRUE(name_fits(part).ok());
    EXPECT_EQ(name_fits(part + "n").code(), ENAMETOOLONG);
    EXPECT_TRUE(name_fits(part + "/" + part + "/x").ok());
    EXPECT_EQ(name_fits("a/" + part + "n/x").code(), ENAMETOOLONG);
    EXPECT_TRUE(name_fits("/" + part + "/").ok());
    std::string deep;
    while (deep.size() < PATH_MAX)
        deep += "abc/";
    EXPECT_TRUE(name_fits(deep.substr(0, PATH_MAX - 1)).ok());
    EXPECT_EQ(name_fits(deep.substr(0, PATH_MAX - 1) + "x").code(), ENAMETOOLONG);
    EXPECT_EQ(name_fits("").code(), ENOENT);
    EXPECT_EQ(name_fits(std::string("a\0b", 3)).code(), EINVAL);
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
    const Result<std::FILE*> opened = open_for_read("F.APL", PipeRead::WaitForWriter);
    ASSERT_TRUE(opened.ok()) << opened.error.text();
    std::FILE* f = opened.value;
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
    EXPECT_EQ(open_for_read("D").error.code(), EISDIR);
    EXPECT_EQ(open_for_read(std::string(256, 'n')).error.code(), ENAMETOOLONG);
}

TEST(OpenRegular, OnlyARegularFileIsOpened)
{
    TempDir dir;
    TempDir::write("R.APL", "2000\n: 01\n");
    std::uint64_t size = 0;
    const Result<std::FILE*> opened = open_regular_for_read("R.APL", size);
    ASSERT_TRUE(opened.ok()) << opened.error.text();
    std::FILE* f = opened.value;
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::fgetc(f), '2');
    std::fclose(f);
    ASSERT_EQ(mkdir("D", 0755), 0);
    EXPECT_TRUE(open_regular_for_read("D", size).error.failed());
    EXPECT_TRUE(open_regular_for_read("/dev/zero", size).error.failed());
    EXPECT_EQ(open_regular_for_read("NONE", size).error.code(), ENOENT);
}

// A name swapped for a pipe is not opened for reading: a writer waiting
// for a reader is not let go to write into nothing.
TEST(OpenRegular, APipeIsNeverOpenedForReading)
{
    TempDir dir;
    ASSERT_EQ(mkfifo("S.APL", 0644), 0);
    std::uint64_t size = 0;
    EXPECT_TRUE(open_regular_for_read("S.APL", size).error.failed());
    // No reader has it open, so a writer that does not wait finds none.
    errno = 0;
    EXPECT_EQ(open("S.APL", O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);
}

// ---- the upload script in a shared folder -----------------------------------

// "shared" is sticky and everyone may write it; its owner and the owners
// of what is planted there are shown through the save calls, so the rows
// run for any user. The script is typed only when it is the user's own or
// the folder owner's, and reached through no other user's link there.
constexpr uid_t kFolderOwner = 4242;
constexpr uid_t kOther = 4343;
constexpr uid_t kMe = static_cast<uid_t>(-1);

enum class Script { File, LinkToOwnFile, ThroughAFolderLink };

struct ScriptCase {
    const char* name;
    mode_t folder_mode;  // of "shared"
    Script what;
    uid_t owner;          // of the script, or of the link
    const char* refused;  // the reason, or null: opened
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class PlantedScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(PlantedScript, OnlyTheUsersOrTheFolderOwners)
{
    const ScriptCase& c = GetParam();
    TempDir dir;
    FaultyCalls calls;
    const auto show = [&](const char* path, uid_t uid) {
        struct stat st {};
        ASSERT_EQ(lstat(path, &st), 0);
        calls.owners[st.st_ino] = uid == kMe ? geteuid() : uid;
    };
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(chmod("shared", c.folder_mode), 0);
    show("shared", kFolderOwner);
    TempDir::write("home/UPLOAD.APL", "U 0000 0000\n");
    std::string name = "shared/UPLOAD.APL";
    switch (c.what) {
    case Script::File:
        TempDir::write(name, "U $3$2 $5$4\n");
        show("shared/UPLOAD.APL", c.owner);
        break;
    case Script::LinkToOwnFile:
        ASSERT_EQ(symlink("../home/UPLOAD.APL", "shared/UPLOAD.APL"), 0);
        show("shared/UPLOAD.APL", c.owner);
        break;
    case Script::ThroughAFolderLink:
        ASSERT_EQ(symlink("../home", "shared/proj"), 0);
        show("shared/proj", c.owner);
        name = "shared/proj/UPLOAD.APL";
        break;
    }
    const Result<std::FILE*> f = open_script_for_read(name, PipeRead::AsFound, calls);
    if (c.refused == nullptr) {
        ASSERT_TRUE(f.ok()) << f.error.text();
        std::fclose(f.value);
        return;
    }
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(planted(f.error));
    EXPECT_EQ(f.error.code(), EACCES);
    EXPECT_EQ(f.error.reason(), c.refused);
    EXPECT_EQ(f.error.owner(), c.owner);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PlantedScript,
    testing::Values(ScriptCase{"Own", 01777, Script::File, kMe, nullptr},
                    ScriptCase{"TheFolderOwners", 01777, Script::File, kFolderOwner, nullptr},
                    ScriptCase{"AnotherUsers", 01777, Script::File, kOther, "File of another user in a shared folder"},
                    ScriptCase{"AnotherUsersInAStickyFolderItsGroupWrites", 01775, Script::File, kOther,
                               "File of another user in a shared folder"},
                    ScriptCase{"AnotherUsersInAFolderNotSticky", 0777, Script::File, kOther, nullptr},
                    ScriptCase{"AnotherUsersLinkToOwnScript", 01777, Script::LinkToOwnFile, kOther,
                               "Link of another user in a shared folder"},
                    ScriptCase{"OwnLinkToOwnScript", 01777, Script::LinkToOwnFile, kMe, nullptr},
                    ScriptCase{"AnotherUsersFolderLink", 01777, Script::ThroughAFolderLink, kOther,
                               "Link of another user in a shared folder"},
                    ScriptCase{"OwnFolderLink", 01777, Script::ThroughAFolderLink, kMe, nullptr}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// The user's own script swapped for another user's after it was looked at:
// what would be opened is not what was checked, and nothing is opened.
TEST(SwappedScript, AfterTheLookIsNotOpened)
{
    TempDir dir;
    FaultyCalls calls;
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    TempDir::write("shared/UPLOAD.APL", "U $3$2 $5$4\n");
    calls.swap_at = "UPLOAD.APL";
    calls.swap_after = true;
    calls.swap = [] {
        ASSERT_EQ(rename("shared/UPLOAD.APL", "shared/mine"), 0);
        TempDir::write("shared/UPLOAD.APL", ": DE AD BE EF\n");
    };
    EXPECT_EQ(open_script_for_read("shared/UPLOAD.APL", PipeRead::AsFound, calls).error.code(), EAGAIN);
}

// A pipe's link in /proc reads as "pipe:[...]", which names no file:
// the kernel follows it. A file's link there is walked as any other.
TEST(KernelLink, APipesLinkInProcIsTheScript)
{
    TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "U 1\n", 4), 4);
    close(fds[1]);
    const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
    EXPECT_TRUE(script_refusal(name).ok()) << script_refusal(name).text();
    const Result<std::FILE*> opened = open_script_for_read(name, PipeRead::WaitForWriter);
    ASSERT_TRUE(opened.ok()) << opened.error.text();
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, opened.value), 4u);
    EXPECT_STREQ(text, "U 1\n");
    std::fclose(opened.value);
    close(fds[0]);

    TempDir::write("S.APL", "U 2\n");
    const int file = open("S.APL", O_RDONLY);
    ASSERT_GE(file, 0);
    const Result<std::FILE*> through = open_script_for_read("/proc/self/fd/" + std::to_string(file), PipeRead::AsFound);
    ASSERT_TRUE(through.ok()) << through.error.text();
    EXPECT_EQ(std::fread(text, 1, sizeof text, through.value), 4u);
    EXPECT_STREQ(text, "U 2\n");
    std::fclose(through.value);
    close(file);
}

}  // namespace

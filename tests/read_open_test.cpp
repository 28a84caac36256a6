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
#include "refusal_text.h"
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

// ---- names another user may have planted -----------------------------------

// "shared" is another user's folder, or one others may write; its owner
// and the owners of what is planted there are shown through the save
// calls, so the rows run for any user. The upload script (which lpterm
// finds by itself) is typed only when it is the user's own or root's; a
// file the user names may be another user's own. Either is refused when
// it is reached through another user's link there, or has a second hard
// link there.
constexpr uid_t kFolderOwner = 4242;
constexpr uid_t kOther = 4343;
constexpr uid_t kMe = static_cast<uid_t>(-1);

enum class Found { File, LinkToOwnFile, ThroughAFolderLink, HardLinkToOwnFile };

struct FoundCase {
    const char* name;
    mode_t folder_mode;  // of "shared"
    uid_t folder_owner;
    Found what;
    uid_t owner;        // of the file, or of the link
    Planted as_script;  // Planted::No: opened
    Planted as_named;
};

void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

uid_t shown_uid(uid_t uid) { return uid == kMe ? geteuid() : uid; }

class PlantedName : public testing::TestWithParam<FoundCase> {
protected:
    TempDir dir;
    FaultyCalls calls;

    void show(const char* path, uid_t uid)
    {
        struct stat st {};
        ASSERT_EQ(lstat(path, &st), 0);
        calls.owners[st.st_ino] = shown_uid(uid);
    }

    void expect(const Error& error, Planted refused, const char* what)
    {
        SCOPED_TRACE(what);
        if (refused == Planted::No) {
            EXPECT_TRUE(error.ok()) << error.text();
            return;
        }
        EXPECT_EQ(error.planted(), refused);
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_EQ(error.reason(), refusal_text(refused, shown_uid(GetParam().owner)));
        if (refused != Planted::HardLink) {
            EXPECT_EQ(error.owner(), shown_uid(GetParam().owner));
        }
    }
};

TEST_P(PlantedName, OnlyTheUsersOrRootsAreFollowedOrFound)
{
    const FoundCase& c = GetParam();
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(chmod("shared", c.folder_mode), 0);
    show("shared", c.folder_owner);
    TempDir::write("home/UPLOAD.APL", "U 0000 0000\n");
    std::string name = "shared/UPLOAD.APL";
    switch (c.what) {
    case Found::File:
        TempDir::write(name, "U $3$2 $5$4\n");
        show("shared/UPLOAD.APL", c.owner);
        break;
    case Found::LinkToOwnFile:
        ASSERT_EQ(symlink("../home/UPLOAD.APL", "shared/UPLOAD.APL"), 0);
        show("shared/UPLOAD.APL", c.owner);
        break;
    case Found::ThroughAFolderLink:
        ASSERT_EQ(symlink("../home", "shared/proj"), 0);
        show("shared/proj", c.owner);
        name = "shared/proj/UPLOAD.APL";
        break;
    case Found::HardLinkToOwnFile: ASSERT_EQ(link("home/UPLOAD.APL", "shared/UPLOAD.APL"), 0); break;
    }
    const Result<std::FILE*> script = open_script_for_read(name, PipeRead::AsFound, calls);
    expect(script.error, c.as_script, "the script");
    expect(script_refusal(name, calls), c.as_script, "the script checked");
    const Result<std::FILE*> named = open_for_read(name, PipeRead::AsFound, calls);
    expect(named.error, c.as_named, "a named file");
    expect(read_refusal(name, calls), c.as_named, "a named file checked");
    std::uint64_t size = 0;
    const Result<std::FILE*> sized = open_regular_for_read(name, size, Owners::Anyone, calls);
    expect(sized.error, c.as_named, "a named file measured");
    for (std::FILE* f : {script.value, named.value, sized.value})
        if (f != nullptr)
            std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedName,
    testing::Values(
        FoundCase{"Own", 01777, kFolderOwner, Found::File, kMe, Planted::No, Planted::No},
        FoundCase{"Roots", 01777, kFolderOwner, Found::File, 0, Planted::No, Planted::No},
        FoundCase{"TheFolderOwners", 01777, kFolderOwner, Found::File, kFolderOwner, Planted::File, Planted::No},
        FoundCase{"AnotherUsers", 01777, 0, Found::File, kOther, Planted::File, Planted::No},
        FoundCase{"AnotherUsersInAStickyFolderItsGroupWrites", 01775, 0, Found::File, kOther, Planted::File,
                  Planted::No},
        FoundCase{"AnotherUsersInAFolderNotSticky", 0777, 0, Found::File, kOther, Planted::File, Planted::No},
        // Another user's own folder, which only that user may write.
        FoundCase{"TheFolderOwnersInTheirOwnFolder", 0755, kFolderOwner, Found::File, kFolderOwner, Planted::File,
                  Planted::No},
        FoundCase{"TheFolderOwnersLinkInTheirOwnFolder", 0755, kFolderOwner, Found::LinkToOwnFile, kFolderOwner,
                  Planted::Link, Planted::Link},
        // A folder of root's or the user's that no one else may write holds
        // nothing planted.
        FoundCase{"AnotherUsersInRootsFolder", 0755, 0, Found::File, kOther, Planted::No, Planted::No},
        FoundCase{"AnotherUsersLinkInTheUsersFolder", 0755, kMe, Found::LinkToOwnFile, kOther, Planted::No,
                  Planted::No},
        FoundCase{"AnotherUsersLinkToOwnFile", 01777, 0, Found::LinkToOwnFile, kOther, Planted::Link, Planted::Link},
        FoundCase{"OwnLinkToOwnFile", 01777, kFolderOwner, Found::LinkToOwnFile, kMe, Planted::No, Planted::No},
        FoundCase{"RootsLinkToOwnFile", 01777, kFolderOwner, Found::LinkToOwnFile, 0, Planted::No, Planted::No},
        FoundCase{"AnotherUsersFolderLink", 01777, 0, Found::ThroughAFolderLink, kOther, Planted::Link, Planted::Link},
        FoundCase{"OwnFolderLink", 01777, kFolderOwner, Found::ThroughAFolderLink, kMe, Planted::No, Planted::No},
        // A second name for the user's own file, made by another user.
        FoundCase{"HardLinkToOwnFile", 01777, 0, Found::HardLinkToOwnFile, kMe, Planted::HardLink, Planted::HardLink},
        FoundCase{"HardLinkInTheUsersFolder", 0755, kMe, Found::HardLinkToOwnFile, kMe, Planted::No, Planted::No}),
    [](const testing::TestParamInfo<FoundCase>& info) { return std::string(info.param.name); });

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

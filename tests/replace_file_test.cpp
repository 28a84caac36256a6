// SPDX-License-Identifier: GPL-2.0-or-later
// Saves over existing files: what the file is afterwards (owner, group,
// mode, links, contents), which way it was written (renamed over, or in
// place), and what is left when a system call of the save fails.
//
// The rows of other owners need root: the test then makes the files and a
// forked child saves as nobody. Without root those rows are skipped.
#include "files/replace_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "files/save_writes.h"
#include "platform/pending_removal.h"
#include "platform/sim/faulty_save_calls.h"
#include "refusal_text.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr uid_t kMe = static_cast<uid_t>(-1);  // the user running the test
const std::string kOld = "old contents, longer than the new image\n";
const std::string kNew = "new image\n";

bool root() { return geteuid() == 0; }

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

// 0 saved, 1 the open was refused, 2 the commit failed; `why` says why.
int save(const std::string& path, SaveCalls& calls, Error& why)
{
    Replacement r;
    why = open_replacement(path, r, calls);
    if (why.failed())
        return 1;
    std::fputs(kNew.c_str(), r.file);
    why = commit_replacement(r);
    return why.ok() ? 0 : 2;
}

int save(const std::string& path, SaveCalls& calls = real_save_calls())
{
    Error why;
    return save(path, calls, why);
}

// The same, in a child that has become nobody.
int save_as_nobody(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(9);
        _exit(save(path));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- who owns what ------------------------------------------------------------

enum class Way { Renamed, InPlace, Refused };
enum class Who { Anyone, RootOnly, NotRoot };

struct OwnerCase {
    const char* name;
    Who who;
    bool as_nobody;    // the save is made by nobody (root only)
    uid_t folder_uid;  // the folder "f"
    mode_t folder_mode;
    bool exists;  // f/W.APL
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool second_link;  // f/LINK.APL, a hard link to it
    Way way;
    mode_t mode_after;
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class SaveOver : public testing::TestWithParam<OwnerCase> {
protected:
    TempDir dir;
    mode_t old_mask = umask(022);
    void TearDown() override
    {
        umask(old_mask);
        chmod("f", 0755);
    }
};

TEST_P(SaveOver, KeepsTheFile)
{
    const OwnerCase& c = GetParam();
    if (c.who == Who::RootOnly && !root())
        GTEST_SKIP() << "other owners and nobody's saves need root";
    if (c.who == Who::NotRoot && root())
        GTEST_SKIP() << "folder permission bits do not stop root; the nobody rows stand in";
    const uid_t uid = c.uid == kMe ? getuid() : c.uid;
    const gid_t gid = c.gid == kMe ? getgid() : c.gid;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir("f", 0755), 0);
    if (c.exists) {
        TempDir::write("f/W.APL", kOld);
        ASSERT_EQ(chown("f/W.APL", uid, gid), 0);
        ASSERT_EQ(chmod("f/W.APL", c.mode), 0);
        if (c.second_link) {
            ASSERT_EQ(link("f/W.APL", "f/LINK.APL"), 0);
        }
    }
    if (c.folder_uid != kMe) {
        ASSERT_EQ(chown("f", c.folder_uid, static_cast<gid_t>(c.folder_uid)), 0);
    }
    ASSERT_EQ(chmod("f", c.folder_mode), 0);
    const std::set<std::string> before = names_in("f");
    const ino_t inode = c.exists ? stat_of("f/W.APL").st_ino : 0;

    const int result = c.as_nobody ? save_as_nobody("f/W.APL") : save("f/W.APL");

    ASSERT_EQ(result, c.way == Way::Refused ? 1 : 0);
    if (c.way == Way::Refused) {
        EXPECT_EQ(names_in("f"), before);
        return;
    }
    EXPECT_EQ(TempDir::read("f/W.APL"), kNew);
    const struct stat st = stat_of("f/W.APL");
    EXPECT_EQ(st.st_mode & 07777, c.mode_after) << std::oct << (st.st_mode & 07777);
    if (c.exists) {
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        EXPECT_EQ(st.st_ino == inode, c.way == Way::InPlace);
        EXPECT_EQ(st.st_nlink, c.second_link ? 2u : 1u);
    }
    if (c.second_link) {
        EXPECT_EQ(TempDir::read("f/LINK.APL"), kNew);
    }
    EXPECT_EQ(names_in("f"), c.exists ? before : std::set<std::string>{"W.APL"});  // no temporary file
    EXPECT_FALSE(st.st_uid == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0) << "a set-ID file of root's";
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SaveOver,
    testing::Values(
        // An own file with one link is renamed over and keeps its mode.
        OwnerCase{"OwnFile", Who::Anyone, false, kMe, 0755, true, kMe, kMe, 0640, false, Way::Renamed, 0640},
        OwnerCase{"NewFile", Who::Anyone, false, kMe, 0755, false, kMe, kMe, 0, false, Way::Renamed, 0644},
        // Another link sees the new contents.
        OwnerCase{"SecondHardLink", Who::Anyone, false, kMe, 0755, true, kMe, kMe, 0644, true, Way::InPlace, 0644},
        OwnerCase{"WritableFileInAFolderNotWritable", Who::NotRoot, false, kMe, 0555, true, kMe, kMe, 0644, false,
                  Way::InPlace, 0644},
        OwnerCase{"NewFileInAFolderNotWritable", Who::NotRoot, false, kMe, 0555, false, kMe, kMe, 0, false,
                  Way::Refused, 0},
        // Root keeps another user's file that user's, set-ID bits and all.
        OwnerCase{"RootOverAUsersSetuidFile", Who::RootOnly, false, kMe, 0755, true, 1000, 1000, 04755, false,
                  Way::Renamed, 04755},
        OwnerCase{"RootOverRootsSetIdFile", Who::RootOnly, false, kMe, 0755, true, 0, 0, 06755, false, Way::Renamed,
                  0755},
        // Either root id alone clears them: root's file of another group,
        // another user's file of root's group.
        OwnerCase{"RootOverRootsSetuidFileOfAnotherGroup", Who::RootOnly, false, kMe, 0755, true, 0, 1000, 04755, false,
                  Way::Renamed, 0755},
        OwnerCase{"RootOverAUsersSetIdFileOfRootsGroup", Who::RootOnly, false, kMe, 0755, true, 1000, 0, 06755, false,
                  Way::Renamed, 0755},
        OwnerCase{"RootOverALinkedSetIdFile", Who::RootOnly, false, kMe, 0755, true, 0, 0, 06755, true, Way::InPlace,
                  0755},
        // Nobody saving root's writable files.
        OwnerCase{"NobodyInAStickyFolder", Who::RootOnly, true, 0, 01777, true, 0, 0, 0666, false, Way::InPlace, 0666},
        OwnerCase{"NobodyInRootsFolder", Who::RootOnly, true, 0, 0755, true, 0, 0, 0666, false, Way::InPlace, 0666},
        OwnerCase{"NobodyNewFileInRootsFolder", Who::RootOnly, true, 0, 0755, false, 0, 0, 0, false, Way::Refused, 0},
        OwnerCase{"NobodyOverRootsSetIdFile", Who::RootOnly, true, 0, 01777, true, 0, 0, 06777, false, Way::InPlace,
                  0777},
        // Nobody's own files: a group nobody is not in cannot be given.
        OwnerCase{"NobodysFileOfRootsGroup", Who::RootOnly, true, kNobody, 0755, true, kNobody, 0, 0664, false,
                  Way::InPlace, 0664},
        OwnerCase{"NobodysSetuidFile", Who::RootOnly, true, kNobody, 0755, true, kNobody, kNogroup, 04755, false,
                  Way::Renamed, 04755}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

// ---- failing system calls -----------------------------------------------------

struct FaultCase {
    const char* name;
    bool linked;  // a second hard link: the save is made in place
    std::string fail;
    int error;
    std::size_t chunk;
    int result;  // as save() gives it
    std::string contents;
    std::string calls;
    std::string old = kOld;        // what W.APL holds before
    std::string unsupported = "";  // a call the file system does not have
    rlim_t limit = RLIM_INFINITY;  // the file size limit
    bool no_unnamed = false;       // no files without a name (O_TMPFILE)
    int at = 1;                    // the use of `fail` that fails
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SaveFaults : public testing::TestWithParam<FaultCase> {
protected:
    TempDir dir;
};

const std::string kRenamed = "fchown reserve write fsync link close rename";
const std::string kInPlace = "reserve write ftruncate fsync close";

TEST_P(SaveFaults, OldFileOrWholeImage)
{
    const FaultCase& c = GetParam();
    TempDir::write("W.APL", c.old);
    if (c.linked) {
        ASSERT_EQ(link("W.APL", "LINK.APL"), 0);
    }
    const std::set<std::string> before = names_in(".");
    FaultyCalls calls;
    calls.unsupported = c.unsupported;
    calls.size_limit = c.limit;
    calls.no_unnamed_files = c.no_unnamed;
    calls.fail = c.fail;
    calls.at = c.at;
    calls.error = c.error;
    calls.chunk = c.chunk;
    Error why;
    EXPECT_EQ(save("W.APL", calls, why), c.result);
    // The failed call's errno is the commit's answer; past the size limit EFBIG.
    EXPECT_EQ(why.code(), c.result == 0 ? 0 : c.error != 0 ? c.error : EFBIG) << why.text();
    EXPECT_EQ(TempDir::read("W.APL"), c.contents);
    EXPECT_EQ(calls.log, c.calls);
    EXPECT_EQ(names_in("."), before);  // no temporary file
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SaveFaults,
    testing::Values(
        FaultCase{"Renamed", false, "", 0, 0, 0, kNew, kRenamed},
        FaultCase{"RenamedShortWrites", false, "", 0, 3, 0, kNew, kRenamed},
        FaultCase{"RenamedNoRoomReserved", false, "reserve", ENOSPC, 0, 2, kOld, "fchown reserve close"},
        FaultCase{"RenamedCannotReserve", false, "reserve", EOPNOTSUPP, 0, 0, kNew, kRenamed},
        FaultCase{"RenamedWriteFails", false, "write", EIO, 0, 2, kOld, "fchown reserve write close"},
        FaultCase{"RenamedLaterWriteFails", false, "write", EIO, 4, 2, kOld, "fchown reserve write close"},
        FaultCase{"RenamedFsyncFails", false, "fsync", EIO, 0, 2, kOld, "fchown reserve write fsync close"},
        FaultCase{"RenamedLinkFails", false, "link", EIO, 0, 2, kOld, "fchown reserve write fsync link close"},
        FaultCase{"RenamedCloseFails", false, "close", EIO, 0, 2, kOld, "fchown reserve write fsync link close"},
        FaultCase{"RenameFails", false, "rename", EXDEV, 0, 2, kOld, kRenamed},
        // No files without a name: one is made at the dialog to see that it
        // can be, and removed; the commit makes it again.
        FaultCase{"NamedAtTheCommit", false, "", 0, 0, 0, kNew, "fchown close fchown reserve write fsync close rename",
                  kOld, "", RLIM_INFINITY, true},
        FaultCase{"NamedAtTheCommitWriteFails", false, "write", EIO, 0, 2, kOld,
                  "fchown close fchown reserve write close", kOld, "", RLIM_INFINITY, true},
        // An owner that cannot be given: the file is written in place.
        FaultCase{"OwnerCannotBeGiven", false, "fchown", EPERM, 0, 0, kNew, "fchown close " + kInPlace},
        FaultCase{"InPlace", true, "", 0, 0, 0, kNew, kInPlace},
        FaultCase{"InPlaceShortWrites", true, "", 0, 3, 0, kNew, kInPlace},
        FaultCase{"InPlaceNoRoomLeavesTheFile", true, "reserve", ENOSPC, 0, 2, kOld, "reserve close"},
        FaultCase{"InPlaceCannotReserve", true, "reserve", EOPNOTSUPP, 0, 0, kNew, kInPlace},
        FaultCase{"InPlaceWriteFails", true, "write", EIO, 0, 2, kOld, "reserve write close"},
        FaultCase{"InPlaceTruncateFails", true, "ftruncate", EIO, 0, 2, kNew + kOld.substr(kNew.size()),
                  "reserve write ftruncate close"},
        FaultCase{"InPlaceFsyncFails", true, "fsync", EIO, 0, 2, kNew, "reserve write ftruncate fsync close"},
        FaultCase{"InPlaceCloseFails", true, "close", EIO, 0, 2, kNew, kInPlace},
        // A longer image grows the file first; where it cannot grow (past
        // the size limit, a full disk) not one old byte has been replaced.
        FaultCase{"InPlaceGrows", true, "", 0, 0, 0, kNew, "grow write ftruncate fsync close", "old\n"},
        // A write failing after the growth: the image's first part over
        // the old contents, at their length.
        FaultCase{"InPlaceWriteFailsAfterGrowing", true, "write", EIO, 3, 2, "new\n", "grow write ftruncate close",
                  "old\n", "", RLIM_INFINITY, false, 2},
        FaultCase{"InPlaceTooBigToGrow", true, "grow", EFBIG, 0, 2, "old\n", "grow close", "old\n"},
        FaultCase{"InPlaceNoRoomToGrow", true, "grow", ENOSPC, 0, 2, "old\n", "grow close", "old\n"},
        FaultCase{"InPlacePastTheSizeLimit", true, "", 0, 0, 2, "old\n", "close", "old\n", "", 9},
        FaultCase{"InPlaceAtTheSizeLimit", true, "", 0, 0, 0, kNew, "grow write ftruncate fsync close", "old\n", "",
                  10},
        FaultCase{"InPlaceShorterPastTheSizeLimit", true, "", 0, 0, 2, kOld, "close", kOld, "", 9},
        // A file system that cannot reserve: the part past the old end is
        // written first, and cut off again when it finds no room.
        FaultCase{"InPlaceGrowsByItsTail", true, "", 0, 0, 0, kNew, "grow seek write seek write ftruncate fsync close",
                  "old\n", "grow"},
        FaultCase{"InPlaceTailFindsNoRoom", true, "write", ENOSPC, 3, 2, "old\n", "grow seek write ftruncate close",
                  "old\n", "grow", RLIM_INFINITY, false, 2}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---- signals and the temporary file ---------------------------------------------

volatile sig_atomic_t delivered = 0;
extern "C" void count_delivery(int) { delivered = delivered + 1; }

// A signal that comes while the file is written waits until it is whole.
class SignalDuringWrite : public FaultyCalls {
public:
    sig_atomic_t seen_at_close = -1;  // at the first close after a write: the written file's
    ssize_t write(int fd, const void* data, std::size_t n) override
    {
        raise(SIGUSR2);
        wrote_ = true;
        return FaultyCalls::write(fd, data, n);
    }
    int close(int fd) override
    {
        if (wrote_ && seen_at_close < 0)
            seen_at_close = delivered;
        return FaultyCalls::close(fd);
    }

private:
    bool wrote_ = false;
};

TEST(SaveSignals, HeldBackUntilTheFileIsWhole)
{
    TempDir dir;
    struct sigaction a {
    }, old{};
    a.sa_handler = count_delivery;
    sigemptyset(&a.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &a, &old), 0);
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "in place" : "renamed");
        TempDir::write("W.APL", kOld);
        if (linked) {
            ASSERT_EQ(link("W.APL", "LINK.APL"), 0);
        }
        delivered = 0;
        SignalDuringWrite calls;
        EXPECT_EQ(save("W.APL", calls), 0);
        EXPECT_EQ(calls.seen_at_close, 0);
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(TempDir::read("W.APL"), kNew);
    }
    sigaction(SIGUSR2, &old, nullptr);
}

// Until the commit nothing is beside the chosen file, whether the file
// system has files without a name or not: a program killed meanwhile
// leaves nothing behind. Afterwards no name is registered for removal.
TEST(SaveSignals, NoTemporaryFileBeforeTheCommit)
{
    TempDir dir;
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named at the commit");
        for (const bool commit : {true, false}) {
            TempDir::write("W.APL", kOld);
            FaultyCalls calls;
            calls.no_unnamed_files = !unnamed;
            Replacement r;
            ASSERT_TRUE(open_replacement("W.APL", r, calls).ok());
            EXPECT_EQ(names_in("."), std::set<std::string>{"W.APL"});
            EXPECT_TRUE(r.temp_name.empty());
            EXPECT_EQ(r.fd.valid(), unnamed);
            std::fputs(kNew.c_str(), r.file);
            if (commit)
                EXPECT_TRUE(commit_replacement(r).ok());
            else
                abandon_replacement(r);
            EXPECT_EQ(names_in("."), std::set<std::string>{"W.APL"});
            EXPECT_EQ(TempDir::read("W.APL"), commit ? kNew : kOld);
            TempDir::write(".W.APL.later", "someone else's");  // a name made later
            remove_pending_file();
            EXPECT_TRUE(TempDir::exists(".W.APL.later"));
            fs::remove(".W.APL.later");
        }
    }
}

// ---- shared folders -----------------------------------------------------------

// A folder another user owns or others may write ("shared", as /tmp) and
// a private one ("home"). Other owners are shown through the save calls, so
// the rows run for any user; the kernel's fs.protected_symlinks is modelled
// there too, on and off, and changes no outcome.
constexpr uid_t kFolderOwner = 4242;  // owns "shared", in most rows
constexpr uid_t kOther = 4343;        // another user

enum class Plant {
    OwnFile,
    NewName,
    Link,
    FileThere,
    HardLinkedFile,
    LinkToAFileThere,
    FolderLink,
    LinkThroughAFolderLink
};

struct SharedCase {
    const char* name;
    mode_t folder_mode;  // of "shared"
    uid_t folder_owner;  // of "shared"; kMe: the user
    Plant what;          // shared/a.bin, or home/a.bin for LinkToAFileThere, or the folder link shared/proj
    uid_t owner;         // of the link or the file planted; kMe: the user
    Planted refused;     // Planted::No: saved
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

class SharedFolder : public testing::TestWithParam<std::tuple<SharedCase, bool>> {
protected:
    TempDir dir;
    FaultyCalls calls;

    void show_owner(const std::string& path, uid_t uid)
    {
        calls.owners[stat_of(path).st_ino] = uid == kMe ? geteuid() : uid;
    }
};

TEST_P(SharedFolder, PlantedNamesRedirectNothing)
{
    const auto& [c, protected_symlinks] = GetParam();
    calls.protected_symlinks = protected_symlinks;
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(chmod("shared", c.folder_mode), 0);
    show_owner("shared", c.folder_owner);
    TempDir::write("home/victim.txt", kOld);
    std::string saved = "shared/a.bin";  // what gets the image
    std::string chosen = "shared/a.bin";
    switch (c.what) {
    case Plant::OwnFile: TempDir::write(saved, kOld, 0666); break;
    case Plant::NewName: break;
    case Plant::Link:
        ASSERT_EQ(symlink("../home/victim.txt", "shared/a.bin"), 0);
        saved = "home/victim.txt";
        break;
    case Plant::FileThere: TempDir::write(saved, kOld, 0666); break;
    case Plant::HardLinkedFile: ASSERT_EQ(link("home/victim.txt", "shared/a.bin"), 0); break;
    case Plant::LinkToAFileThere:
        TempDir::write(saved, kOld, 0666);
        ASSERT_EQ(symlink("../shared/a.bin", "home/a.bin"), 0);
        chosen = "home/a.bin";
        break;
    case Plant::FolderLink:
        ASSERT_EQ(symlink("../home", "shared/proj"), 0);
        chosen = "shared/proj/victim.txt";
        saved = "home/victim.txt";
        break;
    case Plant::LinkThroughAFolderLink:
        ASSERT_EQ(symlink("../home", "shared/proj"), 0);
        ASSERT_EQ(symlink("proj/victim.txt", "shared/a.bin"), 0);
        show_owner("shared/a.bin", kMe);
        saved = "home/victim.txt";
        break;
    }
    if (c.what == Plant::FolderLink || c.what == Plant::LinkThroughAFolderLink)
        show_owner("shared/proj", c.owner);
    else if (c.what != Plant::NewName && c.what != Plant::LinkToAFileThere) {
        struct stat st {};
        ASSERT_EQ(lstat("shared/a.bin", &st), 0);
        calls.owners[st.st_ino] = c.owner == kMe ? geteuid() : c.owner;
    }
    if (c.what == Plant::LinkToAFileThere)
        show_owner("shared/a.bin", c.owner);
    const std::set<std::string> before = names_in("shared");

    Replacement r;
    const Error opened = open_replacement(chosen, r, calls);
    if (c.refused != Planted::No) {
        EXPECT_TRUE(opened.failed());
        EXPECT_EQ(opened.planted(), c.refused);
        EXPECT_EQ(opened.text(), refusal_text(c.refused, c.owner == kMe ? geteuid() : c.owner));
        EXPECT_EQ(TempDir::read("home/victim.txt"), kOld);
        EXPECT_EQ(names_in("shared"), before);
        if (c.what == Plant::OwnFile || c.what == Plant::FileThere || c.what == Plant::HardLinkedFile ||
            c.what == Plant::LinkToAFileThere) {
            EXPECT_EQ(TempDir::read("shared/a.bin"), kOld);
        }
        return;
    }
    ASSERT_TRUE(opened.ok()) << opened.text();
    std::fputs(kNew.c_str(), r.file);
    ASSERT_TRUE(commit_replacement(r).ok());
    EXPECT_EQ(TempDir::read(saved), kNew);
    EXPECT_EQ(TempDir::read("home/victim.txt"),
              saved == "home/victim.txt" || c.what == Plant::HardLinkedFile ? kNew : kOld);
    if (c.what == Plant::Link) {
        EXPECT_TRUE(S_ISLNK(stat_of("shared/a.bin").st_mode));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, SharedFolder,
    testing::Combine(
        testing::Values(
            SharedCase{"OwnFile", 01777, kFolderOwner, Plant::OwnFile, kMe, Planted::No},
            SharedCase{"NewName", 01777, kFolderOwner, Plant::NewName, kMe, Planted::No},
            // A link another user planted to the user's file.
            SharedCase{"AnotherUsersLink", 01777, kFolderOwner, Plant::Link, kOther, Planted::Link},
            SharedCase{"OwnLink", 01777, kFolderOwner, Plant::Link, kMe, Planted::No},
            SharedCase{"RootsLink", 01777, kFolderOwner, Plant::Link, 0, Planted::No},
            // The folder's owner is another user like any other.
            SharedCase{"TheFolderOwnersLink", 01777, kFolderOwner, Plant::Link, kFolderOwner, Planted::Link},
            SharedCase{"TheFolderOwnersLinkInTheirOwnFolder", 0755, kFolderOwner, Plant::Link, kFolderOwner,
                       Planted::Link},
            SharedCase{"AnotherUsersLinkInAFolderNotSticky", 0777, 0, Plant::Link, kOther, Planted::Link},
            SharedCase{"AnotherUsersLinkInAStickyFolderOnlyItsOwnerWrites", 01755, kFolderOwner, Plant::Link, kOther,
                       Planted::Link},
            SharedCase{"AnotherUsersLinkInAStickyFolderItsGroupWrites", 01775, 0, Plant::Link, kOther, Planted::Link},
            // A folder of root's or the user's that no one else may write
            // holds nothing planted.
            SharedCase{"AnotherUsersLinkInRootsFolder", 0755, 0, Plant::Link, kOther, Planted::No},
            SharedCase{"AnotherUsersLinkInTheUsersFolder", 0755, kMe, Plant::Link, kOther, Planted::No},
            // Another user's writable file there.
            SharedCase{"AnotherUsersFile", 01777, kFolderOwner, Plant::FileThere, kOther, Planted::File},
            SharedCase{"TheFolderOwnersFile", 01777, kFolderOwner, Plant::FileThere, kFolderOwner, Planted::File},
            SharedCase{"AnotherUsersFileInAFolderNotSticky", 0777, 0, Plant::FileThere, kOther, Planted::File},
            SharedCase{"AnotherUsersFileInRootsFolder", 0755, 0, Plant::FileThere, kOther, Planted::No},
            SharedCase{"RootsFile", 01777, 0, Plant::FileThere, 0, Planted::No},
            // A hard link another user made to the user's own file.
            SharedCase{"HardLinkToOwnFile", 01777, kFolderOwner, Plant::HardLinkedFile, kMe, Planted::HardLink},
            SharedCase{"HardLinkInAFolderNotSticky", 0777, 0, Plant::HardLinkedFile, kMe, Planted::HardLink},
            SharedCase{"HardLinkInTheUsersFolder", 0755, kMe, Plant::HardLinkedFile, kMe, Planted::No},
            // The rule holds for the folder the file really lives in.
            SharedCase{"OwnLinkToAnotherUsersFileThere", 01777, kFolderOwner, Plant::LinkToAFileThere, kOther,
                       Planted::File},
            // A link as a folder of the name is held to the same rule, also
            // where a link's own target passes through it.
            SharedCase{"AnotherUsersFolderLink", 01777, kFolderOwner, Plant::FolderLink, kOther, Planted::Link},
            SharedCase{"OwnFolderLink", 01777, kFolderOwner, Plant::FolderLink, kMe, Planted::No},
            SharedCase{"TheFolderOwnersFolderLink", 01777, kFolderOwner, Plant::FolderLink, kFolderOwner,
                       Planted::Link},
            SharedCase{"AnotherUsersFolderLinkInAFolderNotSticky", 0777, 0, Plant::FolderLink, kOther, Planted::Link},
            SharedCase{"AnotherUsersFolderLinkInRootsFolder", 0755, 0, Plant::FolderLink, kOther, Planted::No},
            SharedCase{"OwnLinkThroughAnotherUsersFolderLink", 01777, kFolderOwner, Plant::LinkThroughAFolderLink,
                       kOther, Planted::Link}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<SharedCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ProtectedOn" : "ProtectedOff");
    });

// The same attack with real owners: root saving through nobody's link in a
// root-owned sticky folder, to a file of root's elsewhere.
TEST(SharedFolderAsRoot, AnotherUsersLinkIsRefusedWhateverTheKernelSays)
{
    if (!root())
        GTEST_SKIP() << "making a link of another user needs root";
    TempDir dir;
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    TempDir::write("home/rootfile", kOld);
    ASSERT_EQ(symlink("../home/rootfile", "shared/a.bin"), 0);
    ASSERT_EQ(lchown("shared/a.bin", kNobody, kNogroup), 0);
    Replacement r;
    const Error opened = open_replacement("shared/a.bin", r);
    EXPECT_EQ(opened.code(), EACCES);
    EXPECT_EQ(opened.planted(), Planted::Link);
    EXPECT_EQ(opened.reason(), refusal_text(Planted::Link, kNobody));
    EXPECT_EQ(opened.owner(), kNobody);
    EXPECT_EQ(TempDir::read("home/rootfile"), kOld);
    EXPECT_EQ(names_in("shared"), std::set<std::string>{"a.bin"});
}

// The same with real owners for a folder link: root saving under a name
// whose folder part is nobody's link in a sticky folder, to root's folder.
TEST(SharedFolderAsRoot, AnotherUsersFolderLinkIsRefusedWhateverTheKernelSays)
{
    if (!root())
        GTEST_SKIP() << "making a link of another user needs root";
    TempDir dir;
    ASSERT_EQ(mkdir("private", 0700), 0);
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    TempDir::write("private/out.APL", kOld);
    ASSERT_EQ(symlink("../private", "shared/proj"), 0);
    ASSERT_EQ(lchown("shared/proj", kNobody, kNogroup), 0);
    for (const char* name : {"shared/proj/out.APL", "shared/proj/new.APL", "shared/proj/./out.APL"}) {
        SCOPED_TRACE(name);
        Replacement r;
        const Error opened = open_replacement(name, r);
        EXPECT_EQ(opened.planted(), Planted::Link);
        EXPECT_EQ(opened.owner(), kNobody);
    }
    EXPECT_EQ(TempDir::read("private/out.APL"), kOld);
    EXPECT_EQ(names_in("private"), std::set<std::string>{"out.APL"});
}

// ---- a new name reserved for a long transfer -------------------------------

// In a shared folder the new name is the user's from the start: an empty
// file no one else may take, which the commit replaces with the image and
// an abandoned save (or a signal) takes away again. Elsewhere nothing is
// made before the commit.
TEST(ReservedName, HeldUntilTheCommitInASharedFolderOnly)
{
    TempDir dir;
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    const mode_t mask = umask(022);
    Replacement r;
    ASSERT_TRUE(open_replacement("shared/new.APL", r).ok());
    ASSERT_TRUE(reserve_name(r).ok());
    const struct stat reserved = stat_of("shared/new.APL");
    EXPECT_TRUE(S_ISREG(reserved.st_mode));
    EXPECT_EQ(reserved.st_mode & 07777, 0600u);
    EXPECT_EQ(reserved.st_size, 0);
    EXPECT_EQ(reserved.st_uid, geteuid());
    EXPECT_EQ(open("shared/new.APL", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);  // taken
    std::fputs(kNew.c_str(), r.file);
    ASSERT_TRUE(commit_replacement(r).ok());
    EXPECT_EQ(TempDir::read("shared/new.APL"), kNew);
    EXPECT_EQ(stat_of("shared/new.APL").st_mode & 07777, 0644u);
    EXPECT_EQ(names_in("shared"), std::set<std::string>{"new.APL"});

    Replacement abandoned;
    ASSERT_TRUE(open_replacement("shared/gone.APL", abandoned).ok());
    ASSERT_TRUE(reserve_name(abandoned).ok());
    abandon_replacement(abandoned);
    EXPECT_EQ(names_in("shared"), std::set<std::string>{"new.APL"});

    Replacement killed;
    ASSERT_TRUE(open_replacement("shared/killed.APL", killed).ok());
    ASSERT_TRUE(reserve_name(killed).ok());
    remove_pending_file();  // what a signal that ends the program does
    EXPECT_EQ(names_in("shared"), std::set<std::string>{"new.APL"});
    abandon_replacement(killed);

    ASSERT_EQ(mkdir("mine", 0755), 0);
    Replacement mine;
    ASSERT_TRUE(open_replacement("mine/new.APL", mine).ok());
    ASSERT_TRUE(reserve_name(mine).ok());
    EXPECT_EQ(names_in("mine"), std::set<std::string>{});
    abandon_replacement(mine);
    umask(mask);
}

// What took the name's place since it was reserved is not the user's
// reservation, and stays; a name taken before the reservation is refused.
TEST(ReservedName, OnlyTheReservationGoes)
{
    TempDir dir;
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    Replacement r;
    ASSERT_TRUE(open_replacement("shared/new.APL", r).ok());
    ASSERT_TRUE(reserve_name(r).ok());
    ASSERT_EQ(unlink("shared/new.APL"), 0);
    TempDir::write("shared/new.APL", kOld);
    abandon_replacement(r);
    EXPECT_EQ(TempDir::read("shared/new.APL"), kOld);

    Replacement late;
    ASSERT_TRUE(open_replacement("shared/late.APL", late).ok());
    TempDir::write("shared/late.APL", kOld);
    EXPECT_EQ(reserve_name(late).code(), EEXIST);
    abandon_replacement(late);
    EXPECT_EQ(TempDir::read("shared/late.APL"), kOld);
}

// ---- a name that changes between two looks ------------------------------------

// Another user swaps a part of the name for a link to the user's file just
// before the save opens that part, or just after. Before: the link is what
// the save sees, and refuses. After: the save holds what it opened, and the
// link redirects nothing.
struct SwapCase {
    const char* name;
    const char* part;  // the part swapped: "proj" (a folder) or "a.bin"
    bool after;
    Planted refused;
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedName : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedName, RedirectsNothing)
{
    const SwapCase& c = GetParam();
    TempDir dir;
    FaultyCalls calls;
    ASSERT_EQ(mkdir("home", 0755), 0);
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    calls.owners[stat_of("shared").st_ino] = kFolderOwner;
    const bool folder = std::string(c.part) == "proj";
    TempDir::write("home/a.bin", kOld);
    if (folder) {
        ASSERT_EQ(mkdir("shared/proj", 0755), 0);
        TempDir::write("shared/proj/a.bin", kOld);
    } else {
        TempDir::write("shared/a.bin", kOld);
    }
    const std::string planted = std::string("shared/") + c.part;
    calls.swap_at = c.part;
    calls.swap_after = c.after;
    calls.swap = [&] {
        ASSERT_EQ(rename(planted.c_str(), "shared/moved"), 0);
        ASSERT_EQ(symlink(folder ? "../home" : "../home/a.bin", planted.c_str()), 0);
        calls.owners[stat_of(planted).st_ino] = kOther;
    };
    Replacement r;
    const Error opened = open_replacement(folder ? "shared/proj/a.bin" : "shared/a.bin", r, calls);
    EXPECT_FALSE(calls.swap) << "the part was never opened";
    if (c.refused != Planted::No) {
        EXPECT_TRUE(opened.failed());
        EXPECT_EQ(opened.text(), refusal_text(c.refused, kOther));
    } else {
        ASSERT_TRUE(opened.ok()) << opened.text();
        std::fputs(kNew.c_str(), r.file);
        EXPECT_TRUE(commit_replacement(r).ok());
        EXPECT_EQ(TempDir::read(folder ? "shared/moved/a.bin" : "shared/a.bin"), kNew);
    }
    EXPECT_EQ(TempDir::read("home/a.bin"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedName,
                         testing::Values(SwapCase{"FolderBeforeItsOpen", "proj", false, Planted::Link},
                                         SwapCase{"FolderAfterItsOpen", "proj", true, Planted::No},
                                         SwapCase{"FileBeforeItsOpen", "a.bin", false, Planted::Link},
                                         SwapCase{"FileAfterItsOpen", "a.bin", true, Planted::No}),
                         [](const testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

// ---- a mode change refused --------------------------------------------------

// fchmod answering as the kernel does for a file its caller does not own.
struct RefusedModeCalls : FaultyCalls {
    int answer = 0;
    int fchmod(int, mode_t) override { return answer; }
};

// The refusal is no failure for a user who is not root; for root, and any
// other failure for anyone, it is.
TEST(ModeSet, RefusedIsFineOnlyForOthersThanRoot)
{
    RefusedModeCalls calls;
    EXPECT_TRUE(mode_set(calls, 3, 0644).ok());
    calls.answer = -EIO;
    EXPECT_EQ(mode_set(calls, 3, 0644).code(), EIO);
    calls.answer = -EPERM;
    EXPECT_EQ(mode_set(calls, 3, 0644).code(), root() ? EPERM : 0);
    if (!root())
        return;
    const pid_t pid = fork();
    if (pid == 0)
        _exit(setresuid(kNobody, kNobody, kNobody) == 0 && mode_set(calls, 3, 0644).ok() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

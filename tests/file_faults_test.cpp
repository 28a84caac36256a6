// SPDX-License-Identifier: GPL-2.0-or-later
// File faults through the whole program: F3 and F4 on the simulated device
// with the folder, the disk or the file misbehaving. Every row ends with a
// key typed afterwards, which must reach the device: the program goes on.
//
// Some faults need root (a tmpfs that is full or mounted read-only), and
// some cannot be made for root (permission bits do not stop root reading);
// those rows are skipped with the reason.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/linux_dir_search.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/upload.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLater = 1 << 20;  // polls: the key comes once the file being fed has ended
const std::string kOld = "old contents\n";
const std::string kPrompt = "Enter choice or new filename: ";
const std::string kSaveFailed = "Creating file ...\n*** got an error status when closing file.\n\n";
const std::string kImage = "1000\n: 10 11 12 13 14 15 16 17\n: 18 19 1A 1B 1C 1D 1E 1F\n";  // 0x1000..0x100F

std::string cant(const std::string& name, const char* how)
{
    return "*** '" + name + "' can't be opened for " + how + ".\n" + kPrompt;
}
// A name that cannot be written: the reason on the next line.
std::string cant_write(const std::string& name, const std::string& reason)
{
    return "*** '" + name + "' can't be opened for write.\n" + reason + ".\n" + kPrompt;
}

// The directory search, with a file that goes right after it was listed.
class VanishingDir : public DirSearch {
public:
    std::string victim;
    std::vector<DirEntry> find(std::string_view pattern) override
    {
        std::vector<DirEntry> found = real_.find(pattern);
        if (!victim.empty())
            unlink(victim.c_str());
        return found;
    }

private:
    LinuxDirSearch real_;
};

// The keyboard, with something done at the first key_waiting poll (while
// a file is being sent).
class HookedKeys : public Keyboard {
public:
    explicit HookedKeys(Keyboard& keys) : keys_(keys) {}
    std::function<void()> at_first_poll;
    int read_key() override { return keys_.read_key(); }
    bool key_waiting() override
    {
        if (at_first_poll) {
            at_first_poll();
            at_first_poll = nullptr;
        }
        return keys_.key_waiting();
    }

private:
    Keyboard& keys_;
};

struct FaultSession {
    VirtualClock clock;
    SimPort port{&clock};
    RegisterLines lines{port, clock};
    ScriptedConsole script;
    HookedKeys keys{script};
    CapturedStream out;
    CapturedStream err;
    VanishingDir dir;
    Session s{
        .port = {&lines, clock},
        .con = {out.file(), err.file(), keys, script},
        .dir = dir,
    };
};

// A small tmpfs as the current directory, for root only.
class Tmpfs {
public:
    explicit Tmpfs(const std::string& path) : path_(path)
    {
        if (mkdir(path.c_str(), 0755) != 0 || mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            return;
        mounted_ = chdir(path.c_str()) == 0;
    }
    ~Tmpfs()
    {
        if (!mounted_)
            return;
        EXPECT_EQ(chdir(".."), 0);
        EXPECT_EQ(umount2(path_.c_str(), MNT_DETACH), 0);
        rmdir(path_.c_str());
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    bool read_only() { return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

    // Fills every free block.
    static void fill()
    {
        std::FILE* f = std::fopen("FILLER", "wb");
        ASSERT_NE(f, nullptr);
        const std::string chunk(1024, 'x');
        while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

bool root() { return geteuid() == 0; }

std::set<std::string> folder()
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("."))
        names.insert(e.path().filename());
    return names;
}

enum class Fault {
    Unreadable,        // no read permission
    ReadError,         // the open works, every read fails
    Directory,         // the name is a folder
    VanishedFromMenu,  // listed, then deleted before the open
    DeletedWhileSent,  // deleted while its bytes are being sent
    FullDisk,          // the save's writes fail
    ReadOnlyFolder,    // no file can be made in the folder
    ReadOnlyMount,     // no file of the folder can be written (root only)
    UnwritableFolder,  // the folder's permission bits forbid making files
    ReadOnlyFile,      // the chosen file may not be replaced
    NamedPipe,         // the chosen name is a named pipe
    Link,              // the chosen name is a link to a file in another folder
    DanglingLink,      // the chosen name is a link that leads nowhere
    PlantedLink,       // another user's link in a shared folder, to a file of the user's (root only)
};

struct FileFaultCase {
    const char* name;
    Fault fault;
    bool upload;                       // F4 and its save, else F3
    std::vector<std::string> answers;  // to the file dialog
    std::string shown;                 // appears in the output
    std::string sent;                  // what the device was typed, before the key that follows
    std::set<std::string> after;       // the folder afterwards
    std::string keep;                  // KEEP.APL afterwards
    void (*also)() = nullptr;          // more checks of the folder afterwards
};

void PrintTo(const FileFaultCase& c, std::ostream* os) { *os << c.name; }

class FileFaults : public testing::TestWithParam<FileFaultCase> {
protected:
    TempDir dir;
    std::unique_ptr<Tmpfs> tmpfs;
    std::unique_ptr<FaultSession> sim = std::make_unique<FaultSession>();

    void TearDown() override
    {
        chmod(".", 0755);
        tmpfs.reset();
    }

    // Where the files go: a tmpfs as root for the faults of the disk.
    void enter_folder(Fault f)
    {
        if (f != Fault::FullDisk && f != Fault::ReadOnlyMount && !(f == Fault::ReadOnlyFolder && root()))
            return;
        if (f == Fault::ReadOnlyMount && !root())
            GTEST_SKIP() << "a read-only mount needs root; a folder that may not be written leaves a writable "
                            "file writable (UnwritableFolderStillSavesAWritableFile)";
        if (!root())
            GTEST_SKIP() << "a full disk is a small tmpfs, which only root can mount; "
                            "the failing stream itself is covered by SaveImage.FailingWrite";
        tmpfs = std::make_unique<Tmpfs>(dir.file("mnt"));
        if (!tmpfs->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (no CAP_SYS_ADMIN?)";
    }

    void make_fault(Fault f)
    {
        switch (f) {
        case Fault::Unreadable: TempDir::write("SECRET.APL", "secret\n", 0000); break;
        case Fault::ReadError: break;  // /proc/self/mem: nothing is mapped at address 0
        case Fault::Directory: ASSERT_EQ(mkdir("D.APL", 0755), 0); break;
        case Fault::VanishedFromMenu:
            TempDir::write("GONE.TUR", "gone\n");
            sim->dir.victim = "GONE.TUR";
            break;
        case Fault::DeletedWhileSent: sim->keys.at_first_poll = [] { unlink("GOOD.BAS"); }; break;
        case Fault::FullDisk: Tmpfs::fill(); break;
        case Fault::ReadOnlyMount: ASSERT_TRUE(tmpfs->read_only()); break;
        case Fault::UnwritableFolder: ASSERT_EQ(chmod(".", 0555), 0); break;
        case Fault::ReadOnlyFolder:
            if (root())
                ASSERT_TRUE(tmpfs->read_only());
            else
                ASSERT_EQ(chmod(".", 0555), 0);
            break;
        case Fault::ReadOnlyFile: TempDir::write("RO.APL", kOld, 0444); break;
        case Fault::NamedPipe: ASSERT_EQ(mkfifo("PIPE.BIN", 0644), 0); break;
        case Fault::Link:
            ASSERT_EQ(mkdir("shared", 0755), 0);
            TempDir::write("shared/DATA.APL", kOld);
            ASSERT_EQ(symlink("shared/DATA.APL", "LINK.APL"), 0);
            break;
        case Fault::DanglingLink: ASSERT_EQ(symlink("NOWHERE.APL", "GONE.APL"), 0); break;
        case Fault::PlantedLink:
            ASSERT_EQ(mkdir("tmp", 01777), 0);
            ASSERT_EQ(chmod("tmp", 01777), 0);
            ASSERT_EQ(symlink("../KEEP.APL", "tmp/A.APL"), 0);
            ASSERT_EQ(lchown("tmp/A.APL", 65534, 65534), 0);
            break;
        }
    }
};

TEST_P(FileFaults, ReportedNothingLostAndTheProgramGoesOn)
{
    const FileFaultCase& c = GetParam();
    if (c.fault == Fault::Unreadable && root())
        GTEST_SKIP() << "permission bits do not stop root reading; ReadErrorEndsTheDownload stands in";
    if (c.fault == Fault::PlantedLink && !root())
        GTEST_SKIP() << "another user's link needs root; SharedFolder fakes the owner for any user";
    enter_folder(c.fault);
    if (testing::Test::IsSkipped())
        return;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    TempDir::write("KEEP.APL", kOld);
    TempDir::write("GOOD.BAS", "10 PRINT\n");
    make_fault(c.fault);
    if (HasFatalFailure())
        return;

    sim->s.port.name = "0x0378";
    sim->s.port.dly = 1001;
    sim->lines.set_pace(1001);
    if (c.upload) {
        sim->script.press(scan::F4, kLater);
        sim->script.line("1000");
        sim->script.line("100F");
        for (const std::string& a : c.answers)
            sim->script.type(a + "\n", kLater);
    } else {
        sim->script.press(scan::F3);
        for (const std::string& a : c.answers)
            sim->script.line(a);
    }
    sim->script.type("Z", kLater);
    ASSERT_EQ(run_main_loop(sim->s), 0);

    const std::string out = sim->out.text();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out << "\n---\n" << c.shown;
    EXPECT_EQ(sim->port.device().typed(), c.sent + "Z");
    EXPECT_EQ(sim->s.loop.in_file, nullptr);
    if (c.fault == Fault::FullDisk)  // the name and the reason, on the line after the failure
        EXPECT_TRUE(sim->err.text().starts_with("*** '") &&
                    sim->err.text().ends_with(".APL' was not saved whole: No space left on device.\n"))
            << sim->err.text();
    else
        EXPECT_EQ(sim->err.text(), "");
    if (c.fault == Fault::ReadOnlyFolder || c.fault == Fault::UnwritableFolder)
        chmod(".", 0755);
    EXPECT_EQ(folder(), c.after);
    EXPECT_EQ(TempDir::read("KEEP.APL"), c.keep);
    EXPECT_EQ(TempDir::read(UPLOAD_SCRIPT), "U $3$2 $5$4\n");
    if (c.also != nullptr)
        c.also();
}

bool is(const char* name, mode_t type)
{
    struct stat st {};
    return lstat(name, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

const std::string kScript = "U 1000 100F\r";
const std::set<std::string> kFiles = {"GOOD.BAS", "KEEP.APL", UPLOAD_SCRIPT};

std::set<std::string> plus(std::set<std::string> names, const std::string& more)
{
    names.insert(more);
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileFaults,
    testing::Values(
        // Downloads: the file cannot be read; the next answer can.
        FileFaultCase{"UnreadableFile",
                      Fault::Unreadable,
                      false,
                      {"SECRET.APL", "GOOD.BAS"},
                      cant("SECRET.APL", "read") + "\n10 PRINT\n\nDownload done.\n\n",
                      "10 PRINT\r",
                      plus(kFiles, "SECRET.APL"),
                      kOld},
        FileFaultCase{"ReadErrorEndsTheDownload",
                      Fault::ReadError,
                      false,
                      {"/proc/self/mem"},
                      kPrompt + "\n\nDownload done.\n\n",
                      "",
                      kFiles,
                      kOld},
        FileFaultCase{"NameIsAFolder",
                      Fault::Directory,
                      false,
                      {"D.APL", "GOOD.BAS"},
                      cant("D.APL", "read") + "\n10 PRINT\n",
                      "10 PRINT\r",
                      plus(kFiles, "D.APL"),
                      kOld},
        FileFaultCase{"ListedFileVanished",
                      Fault::VanishedFromMenu,
                      false,
                      {"1", "GOOD.BAS"},
                      " 1: GONE.TUR       \n 2: KEEP.APL       \n 3: UPLOAD.APL     \n 4: GOOD.BAS       \n\n" +
                          kPrompt + cant("GONE.TUR", "read") + "\n10 PRINT\n",
                      "10 PRINT\r",
                      kFiles,
                      kOld},
        FileFaultCase{"DeletedWhileBeingSentIsSentWhole",
                      Fault::DeletedWhileSent,
                      false,
                      {"GOOD.BAS"},
                      "\n10 PRINT\n\nDownload done.\n\n",
                      "10 PRINT\r",
                      {"KEEP.APL", UPLOAD_SCRIPT},
                      kOld},
        // Saves: nothing is replaced unless the whole image was written.
        FileFaultCase{"FullDiskKeepsTheOldFile",
                      Fault::FullDisk,
                      true,
                      {"KEEP.APL"},
                      kSaveFailed,
                      kScript,
                      plus(kFiles, "FILLER"),
                      kOld},
        FileFaultCase{"FullDiskLeavesNoNewFile",
                      Fault::FullDisk,
                      true,
                      {"NEW.APL"},
                      kSaveFailed,
                      kScript,
                      plus(kFiles, "FILLER"),
                      kOld},
        FileFaultCase{"ReadOnlyFolder",
                      Fault::ReadOnlyFolder,
                      true,
                      {"NEW.APL", "0"},
                      cant_write("NEW.APL", geteuid() == 0 ? "Read-only file system" : "Permission denied") +
                          "F3/F4 command cancelled.\n\n",
                      kScript,
                      kFiles,
                      kOld},
        FileFaultCase{"ReadOnlyMount",
                      Fault::ReadOnlyMount,
                      true,
                      {"KEEP.APL", "NEW.APL", "0"},
                      cant_write("KEEP.APL", "Read-only file system") + cant_write("NEW.APL", "Read-only file system") +
                          "F3/F4 command cancelled.\n\n",
                      kScript,
                      kFiles,
                      kOld},
        // A file that may be written is saved, in place if need be.
        FileFaultCase{"UnwritableFolderStillSavesAWritableFile",
                      Fault::UnwritableFolder,
                      true,
                      {"KEEP.APL"},
                      "Creating file ...\nDone.\n\n",
                      kScript,
                      kFiles,
                      kImage},
        FileFaultCase{"SaveNameIsAFolder",
                      Fault::Directory,
                      true,
                      {"D.APL", "KEEP.APL"},
                      cant_write("D.APL", "Is a directory") + "Creating file ...\nDone.\n\n",
                      kScript,
                      plus(kFiles, "D.APL"),
                      kImage},
        FileFaultCase{"ReadOnlyFileIsNotReplaced",
                      Fault::ReadOnlyFile,
                      true,
                      {"RO.APL", "0"},
                      cant_write("RO.APL", "Permission denied") + "F3/F4 command cancelled.\n\n",
                      kScript,
                      plus(kFiles, "RO.APL"),
                      kOld},
        // A save replaces regular files only, and writes through a link.
        FileFaultCase{"NamedPipeIsNotReplaced",
                      Fault::NamedPipe,
                      true,
                      {"PIPE.BIN", "0"},
                      cant_write("PIPE.BIN", "Not a regular file") + "F3/F4 command cancelled.\n\n",
                      kScript,
                      plus(kFiles, "PIPE.BIN"),
                      kOld,
                      [] { EXPECT_TRUE(is("PIPE.BIN", S_IFIFO)); }},
        FileFaultCase{"LinkKeepsItsLinkAndTheFileIsSaved",
                      Fault::Link,
                      true,
                      {"LINK.APL"},
                      "Creating file ...\nDone.\n\n",
                      kScript,
                      plus(plus(kFiles, "LINK.APL"), "shared"),
                      kOld,
                      [] {
                          EXPECT_TRUE(is("LINK.APL", S_IFLNK));
                          EXPECT_EQ(TempDir::read("shared/DATA.APL"), kImage);
                          EXPECT_EQ(std::distance(fs::directory_iterator("shared"), fs::directory_iterator()), 1);
                      }},
        FileFaultCase{"LinkLeadingNowhereIsRefused",
                      Fault::DanglingLink,
                      true,
                      {"GONE.APL", "0"},
                      cant_write("GONE.APL", "No such file or directory") + "F3/F4 command cancelled.\n\n",
                      kScript,
                      plus(kFiles, "GONE.APL"),
                      kOld,
                      [] { EXPECT_TRUE(is("GONE.APL", S_IFLNK)); }},
        // A link planted in a shared folder is refused; the dialog asks again
        // and the block is saved under the next name.
        FileFaultCase{"PlantedLinkIsRefusedAndTheBlockKept",
                      Fault::PlantedLink,
                      true,
                      {"tmp/A.APL", "NEW.APL"},
                      cant_write("tmp/A.APL", "Link of another user in a shared folder") +
                          "Creating file ...\nDone.\n\n",
                      kScript,
                      plus(plus(kFiles, "tmp"), "NEW.APL"),
                      kOld,
                      [] { EXPECT_EQ(TempDir::read("NEW.APL"), kImage); }}),
    [](const testing::TestParamInfo<FileFaultCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// UPLOAD.APL that is no file: F4 must neither wait on a pipe nor read a folder.
TEST(ScriptFaults, AScriptThatIsNoFileNeitherHangsNorEndsTheProgram)
{
    struct Case {
        const char* what;
        int (*make)(const char*);
        std::vector<std::string> answers;
        std::string shown;
        std::string err;
    };
    const Case cases[] = {
        {"named pipe",
         [](const char* n) { return mkfifo(n, 0644); },
         {"1000", "100F"},
         "\nUpload exit.\n258 bytes expected, 0 bytes received.\n",
         "*** Checksum error ***\nNo file generated.\n*** Nothing came back: does 'UPLOAD.APL' end with a line end?\n"},
        {"folder",
         [](const char* n) { return mkdir(n, 0755); },
         {},
         "No upload possible without 'UPLOAD.APL' (file not found)\nF4 command terminated.\n\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(c.make(UPLOAD_SCRIPT), 0);
        auto sim = std::make_unique<FaultSession>();
        sim->s.port.name = "0x0378";
        sim->s.port.dly = 1001;
        sim->lines.set_pace(1001);
        sim->script.press(scan::F4);
        for (const std::string& a : c.answers)
            sim->script.line(a);
        sim->script.type("Z", kLater);
        ASSERT_EQ(run_main_loop(sim->s), 0);
        EXPECT_NE(sim->out.text().find(c.shown), std::string::npos) << sim->out.text();
        EXPECT_EQ(sim->err.text(), c.err);
        EXPECT_EQ(sim->port.device().typed(), "Z");
        EXPECT_EQ(sim->s.loop.in_file, nullptr);
    }
}

}  // namespace

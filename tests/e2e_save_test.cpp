// SPDX-License-Identifier: GPL-2.0-or-later
// A save cut short by a signal, on a pseudo-terminal as a user meets it:
// the file named in the upload dialog, the terminal's output stopped, so
// that "Creating file ..." waits, and then a signal that ends the program.
// No temporary file may remain, and the named file keeps its old contents.
// A transfer killed outright (SIGKILL, which nothing catches) leaves no
// temporary file either: none has a name before the commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO); }
bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

std::vector<std::string> temp_files(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".BACK.APL.", 0) == 0)
            found.push_back(e.path().filename());
    return found;
}

// The program sits in a write to its standard output.
bool writing_to_terminal(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    in >> number >> fd;
    return number == SYS_write && fd == "0x1";
}

template <typename Ok>
bool wait_until(Ok ok)
{
    for (int i = 0; i < PtySession::kTimeoutMs / 10; ++i) {
        if (ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SaveCutShort : public testing::TestWithParam<int> {};

TEST_P(SaveCutShort, LeavesNoTemporaryFileAndTheOldFile)
{
    const int sig = GetParam();
    TempDir dir;
    for (const auto& e : fs::directory_iterator(LPTERM_SOURCE_DIR "/examples"))
        fs::copy_file(e.path(), dir.file(e.path().filename()));
    TempDir::write("BACK.APL", "old contents\n");
    PtySession pty;
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path()) && pty.wait_for(" for 1ms\r\n") &&
                pty.wait_settings(in_key_mode))
        << pty.error();
    ASSERT_TRUE(pty.write("\x1bOS") && pty.wait_for("from address ? 0x") && pty.write("2004\r") &&
                pty.wait_for("to   address ? 0x") && pty.write("2033\r"))
        << pty.error();
    // The name goes to the dialog's read of the line: typed before that read,
    // it would be taken as typed ahead and echoed by the program, a write
    // that would wait before the temporary file is made.
    ASSERT_TRUE(pty.wait_for("Checksum OK!", kTransferMs) && pty.wait_for("Enter choice or new filename: ") &&
                pty.wait_settings(in_line_mode) && pty.wait_reading())
        << pty.error();

    ASSERT_TRUE(pty.stop_output(true)) << pty.error();
    ASSERT_TRUE(pty.write("BACK.APL\r"));
    // The save has begun at the dialog, with nothing named beside the file
    // yet; then "Creating file ..." waits.
    ASSERT_TRUE(wait_until([&] { return writing_to_terminal(pty.pid()); }));
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    ASSERT_TRUE(pty.send_signal(sig));
    const int status = pty.wait_exit();
    pty.stop_output(false);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << pty.error() << " status " << status;
    EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read("BACK.APL"), "old contents\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, SaveCutShort, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "sigterm" : "sighup");
                         });

// ---- an upload killed outright ------------------------------------------------

// The names in dir that begin with ".K.BIN.", as the temporary file's would.
std::vector<std::string> temporaries_of(const std::string& dir, const std::string& name)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("." + name + ".", 0) == 0)
            found.push_back(e.path().filename());
    return found;
}

// SIGKILL, which nothing catches, in the middle of a long transfer on the
// real clock: the save began before the transfer, and nothing is left of it.
TEST(UploadKilled, LeavesNoTemporaryFile)
{
    TempDir dir;
    fs::copy_file(LPTERM_SOURCE_DIR "/examples/UPLOAD.APL", dir.file("UPLOAD.APL"));
    TempDir::write("K.BIN", "old contents\n");
    PtySession pty;
    // The save begins before the script is typed, and the transfer takes
    // about a minute on the real clock.
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly, "-q", "--upload", "0000:BFFF:K.BIN"}, dir.path()) &&
                pty.wait_for("UPLOAD PROCEDURE INITIATED"))
        << pty.error();
    EXPECT_EQ(temporaries_of(dir.path(), "K.BIN"), std::vector<std::string>{});
    ASSERT_TRUE(pty.send_signal(SIGKILL));
    const int status = pty.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(temporaries_of(dir.path(), "K.BIN"), std::vector<std::string>{});
    EXPECT_EQ(TempDir::read("K.BIN"), "old contents\n");
}

// ---- a save in place that cannot be made whole ---------------------------------

struct Outcome {
    int status = -1;
    std::string err;
};

// lpterm-sim uploading 0x400 bytes as Intel HEX (about 2.8 KiB) into
// folder/big.hex, which has a second hard link and so is written in place.
Outcome upload_into(const std::string& folder, const std::string& limit)
{
    const std::string line = "cd '" + folder + "' && (" + limit + "'" LPTERM_SIM_BINARY "' " + kGivenDly +
                             " -q --upload 0000:03FF:big.hex) </dev/null >/dev/null 2>'" + folder + "/../err'";
    const int w = std::system(line.c_str());
    Outcome r;
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.err = TempDir::read(folder + "/../err");
    return r;
}

const std::string kOldText = [] {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "OLD-CONTENT\n";
    return text;
}();

void old_file_with_a_link(const std::string& folder)
{
    fs::copy_file(LPTERM_SOURCE_DIR "/examples/UPLOAD.APL", folder + "/UPLOAD.APL");
    TempDir::write(folder + "/big.hex", kOldText);
    ASSERT_EQ(link((folder + "/big.hex").c_str(), (folder + "/link.hex").c_str()), 0);
}

// A small tmpfs, or a skip when this process may not mount one.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& at) : at_(at)
    {
        fs::create_directory(at_);
        mounted_ = geteuid() == 0 && mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool read_only() { return mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string at_;
    bool mounted_ = false;
};

// Past the file size limit: RLIMIT_FSIZE is checked before the first byte.
// A coverage build writes its counters at exit, after the program has given
// SIGXFSZ back: they go nowhere (GCOV_PREFIX names no folder), since cut
// short by the limit they would spoil the other tests' counts, and SIGXFSZ
// is ignored for libgcov's messages about them.
TEST(InPlaceSave, PastTheFileSizeLimitLeavesTheFile)
{
    TempDir dir;
    ASSERT_EQ(mkdir("f", 0755), 0);
    old_file_with_a_link(dir.file("f"));
    const Outcome r = upload_into(dir.file("f"), "ulimit -f 1; trap '' XFSZ; export GCOV_PREFIX=/dev/null/none; ");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(TempDir::read("f/big.hex"), kOldText);
    EXPECT_EQ(TempDir::read("f/link.hex"), kOldText);
}

// A full disk: growing the file to its new length fails first.
TEST(InPlaceSave, ADiskTooFullLeavesTheFile)
{
    TempDir dir;
    SmallFileSystem small(dir.file("f"));
    if (!small.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    old_file_with_a_link(dir.file("f"));
    TempDir::write("f/filler", std::string(8 * 1024, 'x'));
    const Outcome r = upload_into(dir.file("f"), "");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(TempDir::read("f/big.hex"), kOldText);
}

// A read-only file system: refused before the transfer.
TEST(InPlaceSave, AReadOnlyFileSystemLeavesTheFile)
{
    TempDir dir;
    SmallFileSystem small(dir.file("f"));
    if (!small.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    old_file_with_a_link(dir.file("f"));
    ASSERT_TRUE(small.read_only());
    const Outcome r = upload_into(dir.file("f"), "");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
    EXPECT_EQ(TempDir::read("f/big.hex"), kOldText);
}

}  // namespace

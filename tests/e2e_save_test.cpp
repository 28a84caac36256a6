// SPDX-License-Identifier: GPL-2.0-or-later
// A save cut short by a signal, on a pseudo-terminal as a user meets it:
// the file named in the upload dialog, the terminal's output stopped, so
// that "Creating file ..." waits, and then a signal that ends the program.
// No temporary file may remain, and the named file keeps its old contents.
// A transfer killed outright (SIGKILL, which nothing catches) leaves no
// temporary file either: none has a name before the commit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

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
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {}, dir.path()) && pty.wait_for(" for 1ms\r\n") &&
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

}  // namespace

// Signals on a pseudo-terminal, where a user meets them: inside the file
// dialog (the terminal in line mode, waiting for an answer) and in the
// middle of a download (key mode, the device being typed to). Each one
// that ends the program must leave the terminal exactly as it was; a stop
// (Ctrl-Z) must give it back as it was and, once continued, take up the
// dialog or the download where it stood. The same signals at the key
// prompt are in e2e_console_test.cpp. SIGALRM and SIGUSR1 stand for the
// other signals whose default is to end the program.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <tuple>

#include "pty_session.h"
#include "temp_dir.h"

namespace {

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }
bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

enum class Place { Dialog, Download };

struct Sig {
    const char* what;
    const char* key;  // typed at the terminal, or
    int sig;          // sent to the program
    int ends_by;      // 0: it stops the program instead
};

void PrintTo(Place p, std::ostream* os) { *os << (p == Place::Dialog ? "in the dialog" : "in a download"); }
void PrintTo(const Sig& s, std::ostream* os) { *os << s.what; }

std::string long_file()
{
    std::string text;
    for (int n = 10; n <= 5000; n += 10)
        text += std::to_string(n) + " REM LINE " + std::to_string(n) + "\r\n";
    return text;
}

class Signals : public testing::TestWithParam<std::tuple<Place, Sig>> {
protected:
    TempDir dir;
    PtySession pty;
    termios before = pty.settings();

    // Starts lpterm-sim and brings it to the place: the F3 dialog waiting
    // for its answer, or the download of a long file under way.
    bool reach(Place place)
    {
        TempDir::write("LONG.BAS", long_file());
        if (!pty.start(LPTERM_SIM_BINARY, {}, dir.path()) || !pty.wait_for(" for 1ms\r\n") ||
            !pty.wait_settings(in_key_mode))
            return false;
        if (!pty.write("\x1bOR") || !pty.wait_for("Enter choice or new filename: ") ||
            !pty.wait_settings(in_line_mode))
            return false;
        if (place == Place::Dialog)
            return true;
        return pty.write("LONG.BAS\r") && pty.wait_for("10 REM LINE 10\r\n") && pty.wait_settings(in_key_mode);
    }

    // After a stop and a continue, the place works as before.
    bool goes_on(Place place)
    {
        if (place == Place::Dialog)
            return pty.wait_settings(in_line_mode) && pty.write("0\r") && pty.wait_for("F3/F4 command cancelled.\r\n");
        return pty.wait_settings(in_key_mode) && pty.wait_for(" REM LINE ") && pty.wait_for("\r\n");
    }
};

TEST_P(Signals, LeaveTheTerminalAsItWas)
{
    const auto& [place, s] = GetParam();
    ASSERT_TRUE(reach(place)) << pty.error();
    if (s.key != nullptr)
        ASSERT_TRUE(pty.write(s.key));
    else
        ASSERT_TRUE(pty.send_signal(s.sig));

    if (s.ends_by == 0) {
        ASSERT_TRUE(pty.wait_stopped(true)) << pty.error();
        EXPECT_TRUE(same_settings(pty.settings(), before));
        ASSERT_TRUE(pty.send_signal(SIGCONT));
        ASSERT_TRUE(goes_on(place)) << pty.error();
        ASSERT_TRUE(pty.write("\x03"));
    }
    const int status = pty.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.error() << " status " << status;
    EXPECT_EQ(WTERMSIG(status), s.ends_by == 0 ? SIGINT : s.ends_by);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Signals,
    testing::Combine(testing::Values(Place::Dialog, Place::Download),
                     testing::Values(Sig{"ctrl_c", "\x03", 0, SIGINT}, Sig{"ctrl_backslash", "\x1c", 0, SIGQUIT},
                                     Sig{"sigterm", nullptr, SIGTERM, SIGTERM},
                                     Sig{"sighup", nullptr, SIGHUP, SIGHUP}, Sig{"sigalrm", nullptr, SIGALRM, SIGALRM},
                                     Sig{"sigusr1", nullptr, SIGUSR1, SIGUSR1}, Sig{"ctrl_z_then_fg", "\x1a", 0, 0})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Place::Dialog ? "in_dialog_" : "in_download_") +
               std::get<1>(info.param).what;
    });

}  // namespace

namespace {

// Standard output a pipe whose reader has gone: the next echo raises
// SIGPIPE, which must restore the terminal before it ends the program.
TEST(OtherSignals, ClosedOutputPipeRestoresTheTerminal)
{
    TempDir dir;
    PtySession pty;
    const termios before = pty.settings();
    ASSERT_TRUE(pty.start("/bin/sh", {"-c", "\"$0\" | head -c 1", LPTERM_SIM_BINARY}, dir.path())) << pty.error();
    ASSERT_TRUE(pty.wait_settings(in_key_mode)) << pty.error();
    int status = -1;
    for (int i = 0; i < 50 && status < 0; ++i) {  // a key until the echo finds the pipe closed
        ASSERT_TRUE(pty.write("a"));
        status = pty.wait_exit(200);
    }
    ASSERT_TRUE(WIFEXITED(status)) << pty.error() << " status " << status;
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

// Past the file size limit a save fails like a full disk instead of
// ending the program (SIGXFSZ): reported, the old file kept, no temporary
// file left, and the program goes on.
TEST(OtherSignals, SaveOverTheFileSizeLimitIsAnErrorNotAnEnd)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("BIG.BIN", "old contents\n");
    PtySession pty;
    const termios before = pty.settings();
    // At most 1,024 bytes a file; the save is 2,048.
    ASSERT_TRUE(pty.start("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\"", LPTERM_SIM_BINARY}, dir.path()))
        << pty.error();
    ASSERT_TRUE(pty.wait_for(" for 1ms\r\n") && pty.wait_settings(in_key_mode)) << pty.error();
    ASSERT_TRUE(pty.write("\x1bOS") && pty.wait_for("from address ? 0x") && pty.wait_settings(in_line_mode))
        << pty.error();
    ASSERT_TRUE(pty.write("1000\r") && pty.wait_for("to   address ? 0x") && pty.write("17FF\r")) << pty.error();
    ASSERT_TRUE(pty.wait_for("Checksum OK!") && pty.wait_for("Enter choice or new filename: ")) << pty.error();
    ASSERT_TRUE(pty.write("BIG.BIN\r")) << pty.error();
    ASSERT_TRUE(pty.wait_for("Creating file ...\r\n*** got an error status when closing file.\r\n")) << pty.error();
    ASSERT_TRUE(pty.wait_settings(in_key_mode) && pty.write("z") && pty.wait_for("Z")) << pty.error();
    ASSERT_TRUE(pty.write("\x03"));
    const int status = pty.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(same_settings(pty.settings(), before));
    EXPECT_EQ(TempDir::read("BIG.BIN"), "old contents\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace

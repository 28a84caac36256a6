// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim run as a user runs it: on a terminal, and with standard input
// from a file or a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

// Drives lpterm-sim through a pseudo-terminal, and through the shell with redirected input,
// checking what it prints, how it ends and whether the terminal settings come back. Tests that
// type keys begin with Running, which records the settings, starts the program and returns once
// key mode is on. They then type or send a signal, wait for the reaction, collect the exit status
// and compare the settings with the recorded ones. Key mode here means no line buffering and no
// echo, but signal keys and output processing still on, so byte 0x03 arrives as SIGINT and lines
// end in CR LF.
bool in_key_mode(const termios& t)
{
    return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST);
}

// lpterm-sim started on a terminal, calibrated and reading keys.
struct Running {
    TempDir dir;
    PtySession pty;
    // Taken from pty as the struct is built, so pty must be declared above it and start() must
    // come later; otherwise the changed settings would be the reference.
    termios before = pty.settings();

    // Stops at the first wait that fails. The settings are checked last because a key typed before
    // key mode would be echoed by the terminal and held until a line end.
    bool start()
    {
        return pty.start(LPTERM_SIM_BINARY, {}, dir.path()) && pty.wait_for("Using printer port at 0x0378\r\n") &&
               pty.wait_for("dly = ") && pty.wait_for(" for 1ms\r\n") && pty.wait_settings(in_key_mode);
    }
};

TEST(EndToEnd, KeysEchoAndCtrlCRestoresTheTerminal)
{
    Running run;
    ASSERT_TRUE(run.start()) << run.pty.error();
    // If the terminal began in key mode, the wait in start() would prove nothing.
    EXPECT_FALSE(in_key_mode(run.before));

    ASSERT_TRUE(run.pty.write("ab"));
    ASSERT_TRUE(run.pty.wait_for("AB")) << run.pty.error();
    ASSERT_TRUE(run.pty.write("\x1b[A"));  // cursor up sends its scan code, "H"
    ASSERT_TRUE(run.pty.wait_for("H")) << run.pty.error();
    ASSERT_TRUE(run.pty.write("\x1bOP"
                              "c\r"));  // F1 pulses and sends nothing
    ASSERT_TRUE(run.pty.wait_for("C\r\n")) << run.pty.error();
    // Compares everything after the calibration line, so an echo by the terminal itself (a
    // lower-case "ab") or output from F1 would fail here.
    EXPECT_EQ(run.pty.output().substr(run.pty.output().find(" for 1ms\r\n")), " for 1ms\r\nABHC\r\n");

    ASSERT_TRUE(run.pty.write("\x03"));
    const int status = run.pty.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.pty.error() << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(same_settings(run.pty.settings(), run.before));
}

struct Ending {
    const char* what;
    const char* key;  // typed at the terminal, or
    int sig;          // sent to the program
    int ends_by;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.what; }

class EndsBySignal : public testing::TestWithParam<Ending> {};

TEST_P(EndsBySignal, RestoresTheTerminal)
{
    Running run;
    ASSERT_TRUE(run.start()) << run.pty.error();
    // A non-null key wins and sig is then ignored, as in the ctrl_backslash case, where the
    // terminal turns 0x1c into SIGQUIT.
    if (GetParam().key != nullptr)
        ASSERT_TRUE(run.pty.write(GetParam().key));
    else
        ASSERT_TRUE(run.pty.send_signal(GetParam().sig));
    const int status = run.pty.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.pty.error() << " status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().ends_by);
    EXPECT_TRUE(same_settings(run.pty.settings(), run.before));
}

INSTANTIATE_TEST_SUITE_P(Ways, EndsBySignal,
                         testing::Values(Ending{"ctrl_backslash", "\x1c", 0, SIGQUIT},
                                         Ending{"sigterm", nullptr, SIGTERM, SIGTERM},
                                         Ending{"sighup", nullptr, SIGHUP, SIGHUP}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EndToEnd, SuspendRestoresAndContinueSetsKeyModeAgain)
{
    Running run;
    ASSERT_TRUE(run.start()) << run.pty.error();
    ASSERT_TRUE(run.pty.write("\x1a"));  // Ctrl-Z
    ASSERT_TRUE(run.pty.wait_stopped(true)) << run.pty.error();
    // Valid only once the stop has been seen; before that the program may still be restoring.
    EXPECT_TRUE(same_settings(run.pty.settings(), run.before));

    ASSERT_TRUE(run.pty.send_signal(SIGCONT));
    // SIGCONT takes effect asynchronously, so typing "z" without this wait could meet the old line
    // mode.
    ASSERT_TRUE(run.pty.wait_settings(in_key_mode)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("z"));
    ASSERT_TRUE(run.pty.wait_for("Z")) << run.pty.error();
    ASSERT_TRUE(run.pty.write("\x03"));
    const int status = run.pty.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(same_settings(run.pty.settings(), run.before));
}

TEST(EndToEnd, FatalStartUpErrorRestoresTheTerminal)
{
    TempDir dir;
    PtySession pty;
    const termios before = pty.settings();
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {"0x123"}, dir.path())) << pty.error();
    ASSERT_TRUE(pty.wait_for("Program terminated.\r\n")) << pty.error();
    const int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << pty.error() << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

// Not a terminal: the bytes are keys, and the end of them ends the program
// with status 0.
TEST(EndToEnd, InputFromFileOrPipeEndsWithStatusZero)
{
    TempDir dir;
    TempDir::write("keys", "ab\x1b[A\x1bOPc\n");
    const std::string keys = dir.file("keys");
    const std::string sim = LPTERM_SIM_BINARY;
    const std::string out = dir.file("out");
    // In the pipe form the shell reports the status of the last command, which is the simulator's
    // and not that of cat.
    for (const std::string& command : {"'" + sim + "' " + kGivenDly + " < '" + keys + "' > '" + out + "'",
                                       "cat '" + keys + "' | '" + sim + "' " + kGivenDly + " > '" + out + "'"}) {
        const int status = std::system(("cd '" + dir.path() + "' && " + command).c_str());
        ASSERT_TRUE(WIFEXITED(status)) << command;
        EXPECT_EQ(WEXITSTATUS(status), 0) << command;
        std::ifstream in(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Using printer port at 0x0378\n"), std::string::npos) << command;
        // Output goes to a file, so line ends stay a bare LF.
        EXPECT_NE(text.find(" for 1ms\nABHC\n"), std::string::npos) << text;
    }
}

}  // namespace

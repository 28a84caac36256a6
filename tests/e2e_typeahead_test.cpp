// SPDX-License-Identifier: GPL-2.0-or-later
// Keys typed ahead, end to end with lpterm-sim: piped in, where every byte
// waits its turn, and typed at once on a terminal, where a key pressed during
// a download still ends it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

const std::string kF3 = "\x1bOR";
const std::string kF4 = "\x1bOS";

std::string example(const std::string& name)
{
    return TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/" + name);
}

// Runs lpterm-sim in the current folder with `input` on a pipe; its output.
std::string piped(const std::string& input, int& status, const std::string& args = "")
{
    TempDir::write("input", input);
    std::string out;
    std::FILE* p =
        popen(("cat input | '" + std::string(LPTERM_SIM_BINARY) + "' " + kGivenDly + " " + args + " 2>&1").c_str(),
              "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    status = pclose(p);
    return out;
}

// A download, keys, then an upload of what was downloaded, all in one pipe:
// the keys wait for the download's end, and the answers after the range for
// the upload's block.
TEST(PipedInput, EachTransferRunsToItsEndBeforeTheNextByte)
{
    TempDir dir;
    const std::string demo = example("DEMO.APL");
    ASSERT_FALSE(demo.empty());
    TempDir::write("DEMO.APL", demo);
    TempDir::write("UPLOAD.APL", example("UPLOAD.APL"));
    int status = -1;
    const std::string out = piped(kF3 + "DEMO.APL\nxy\r" + kF4 + "2004\n2033\nBACK.APL\n", status);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find(": 2E 2E 2E 2E\n\nDownload done.\n\nXY\n"), std::string::npos) << out;
    EXPECT_NE(out.find("U 2004 2033\n"), std::string::npos) << out;
    EXPECT_NE(out.find("254 bytes expected, 254 bytes received.\nChecksum OK!\n"), std::string::npos) << out;
    EXPECT_EQ(TempDir::read("BACK.APL"), demo);
}

// The answers end at CR, LF or CR LF, as Enter ends them on a terminal; the
// keys before them are sent as they are.
TEST(PipedInput, AnswersEndAtCrLfOrCrLf)
{
    TempDir dir;
    const std::string image = "2004\n: 41 42\n";  // short: a quick download
    TempDir::write("TWO.APL", image);
    TempDir::write("UPLOAD.APL", example("UPLOAD.APL"));
    for (const std::string end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::Message() << "line end " << testing::PrintToString(end));
        std::remove("BACK.APL");
        int status = -1;
        const std::string out =
            piped("hello\r" + kF3 + "TWO.APL" + end + kF4 + "2004" + end + "2005" + end + "BACK.APL" + end, status);
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(out.find("HELLO\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nDownload done.\n\n"), std::string::npos) << out;
        EXPECT_NE(out.find("from address ? 0xto   address ? 0x\nU 2004 2005\n"), std::string::npos) << out;
        // The LF of a last CR LF is no key: nothing is sent after the save.
        EXPECT_TRUE(out.ends_with("Creating file ...\nDone.\n\n\n")) << out;
        EXPECT_EQ(TempDir::read("BACK.APL"), image);
    }
}

// A save answer that begins with a digit and holds more, as a stray digit
// typed during the upload makes it, never overwrites the entry of that
// number: it is refused with what it would choose, and ./ names the file.
TEST(PipedInput, ASaveNameThatBeginsWithADigitOverwritesNoEntry)
{
    TempDir dir;
    const std::string demo = example("DEMO.APL");
    TempDir::write("DEMO.APL", demo);  // entry 1, the only one
    ASSERT_EQ(mkdir("s", 0755), 0);
    TempDir::write("s/U.TXT", example("UPLOAD.APL"));
    int status = -1;
    const std::string out = piped(kF4 + "2004\n2033\n1.BIN\n./1.BIN\n", status, "--upload-script=s/U.TXT");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("Enter choice or new filename: *** '1.BIN' would choose entry 1 (DEMO.APL); type 1 for that, "
                       "or ./1.BIN for a file of that name.\nEnter choice or new filename: Creating file ...\nDone.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(TempDir::read("DEMO.APL"), demo);
    EXPECT_EQ(TempDir::read("1.BIN").size(), 48u);
}

bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

struct OnTerminal {
    TempDir dir;
    PtySession pty;

    bool start() { return pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path()) && pty.wait_for(" for 1ms\r\n"); }
    bool stop()
    {
        const int status = pty.write("\x03") ? pty.wait_exit() : -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    }
};

TEST(TypedAhead, BothRangeAnswersTypedAtOnceAreRead)
{
    OnTerminal run;
    TempDir::write("UPLOAD.APL", example("UPLOAD.APL"));
    ASSERT_TRUE(run.start()) << run.pty.error();
    ASSERT_TRUE(run.pty.write(kF4));
    ASSERT_TRUE(run.pty.wait_for("from address ? 0x")) << run.pty.error();
    ASSERT_TRUE(run.pty.write("2004\r2033\r"));
    ASSERT_TRUE(run.pty.wait_for("U 2004 2033\r\n", kTransferMs)) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_for("254 bytes expected, 254 bytes received.\r\n", kTransferMs)) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_for("Enter choice or new filename: ")) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_settings(in_line_mode)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("0\r"));
    ASSERT_TRUE(run.pty.wait_for("F3/F4 command cancelled.\r\n")) << run.pty.error();
    EXPECT_TRUE(run.stop()) << run.pty.error();
}

TEST(TypedAhead, AKeyPressedDuringADownloadOnATerminalEndsIt)
{
    OnTerminal run;
    std::string lines;
    for (int i = 0; i < 50; ++i)
        lines += "LINE\n";
    TempDir::write("LONG.BAS", lines);  // 50 lines of 390 ms: ended long before
    ASSERT_TRUE(run.start()) << run.pty.error();
    ASSERT_TRUE(run.pty.write(kF3));
    ASSERT_TRUE(run.pty.wait_for("Enter choice or new filename: ")) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_settings(in_line_mode)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("LONG.BAS\r"));
    ASSERT_TRUE(run.pty.wait_for("LINE\r\n", kTransferMs)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("q"));
    ASSERT_TRUE(run.pty.wait_for("\r\nDownload done.\r\n\r\nQ", kTransferMs)) << run.pty.error();
    std::size_t sent = 0;
    for (std::size_t at = 0; (at = run.pty.output().find("LINE\r\n", at)) != std::string::npos; ++at)
        ++sent;
    EXPECT_LT(sent, 50u);  // ended by the key, not by the end of the file
    EXPECT_TRUE(run.stop()) << run.pty.error();
}

}  // namespace

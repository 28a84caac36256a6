// SPDX-License-Identifier: GPL-2.0-or-later
// Downloads and uploads with lpterm-sim on a terminal, as a user runs them:
// F3 and F4 pressed as escape sequences, the dialogs answered line by line,
// the files checked afterwards. The simulated device stores what a download
// types into it and sends it back on an upload.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

const std::string kF3 = "\x1bOR";
const std::string kF4 = "\x1bOS";

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }
bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// lpterm-sim on a terminal in a fresh directory.
struct Running {
    TempDir dir;
    PtySession pty;
    termios before = pty.settings();

    bool start()
    {
        return pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path()) && pty.wait_for(" for 1ms\r\n") &&
               pty.wait_settings(in_key_mode);
    }

    // Waits for a question, then types the answer once the program reads a
    // line (earlier keys would be taken as typed ahead, and echoed by the
    // program as well as by the terminal) and sees it echoed.
    bool answer(const std::string& question, const std::string& line, int timeout_ms = PtySession::kTimeoutMs)
    {
        return pty.wait_for(question, timeout_ms) && pty.wait_settings(in_line_mode) && pty.wait_reading() &&
               pty.write(line + "\r") && pty.wait_for(line + "\r\n");
    }

    // Ctrl-C ends the program; true when it ended by SIGINT with the
    // terminal as it was before.
    bool break_off()
    {
        if (!pty.write("\x03"))
            return false;
        const int status = pty.wait_exit();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && same_settings(pty.settings(), before);
    }
};

std::string example(const std::string& name)
{
    return TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/" + name);
}

// The bytes of an APL hex image: the first line is the address, each line
// after it a colon and two-digit bytes.
std::vector<std::uint8_t> image_bytes(const std::string& apl)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream lines(apl);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(line.find(':') + 1));
        std::string word;
        while (words >> word)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

// The first and last address of an APL hex image.
std::pair<std::string, std::string> image_range(const std::string& apl)
{
    const unsigned first = static_cast<unsigned>(std::stoul(apl.substr(0, apl.find('\n')), nullptr, 16));
    const unsigned last = first + static_cast<unsigned>(image_bytes(apl).size()) - 1;
    char text[2][8];
    std::snprintf(text[0], sizeof text[0], "%.4X", first);
    std::snprintf(text[1], sizeof text[1], "%.4X", last);
    return {text[0], text[1]};
}

TEST(EndToEndTransfer, DownloadEchoesTheFileThenKeysWorkAgain)
{
    Running run;
    TempDir::write("SHORT.TUR", "x\n");
    TempDir::write("LOAD.APL", "1000\r\n: 0a 0b\r\nok\n");
    ASSERT_TRUE(run.start()) << run.pty.error();

    ASSERT_TRUE(run.pty.write(kF3));
    ASSERT_TRUE(run.pty.wait_for("\r\nDownload options to choose from:\r\n\r\n")) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_for("Enter choice or new filename: ")) << run.pty.error();
    EXPECT_EQ(run.pty.output().substr(run.pty.output().rfind("options to choose from:")),
              "options to choose from:\r\n\r\n"
              " 0: cancel command \r\n"
              " 1: SHORT.TUR      \r\n"
              " 2: LOAD.APL       \r\n"
              "\r\n"
              "Enter choice or new filename: ");
    ASSERT_TRUE(run.answer("", "2")) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_for("\r\nDownload done.\r\n\r\n", kTransferMs)) << run.pty.error();
    const std::string& out = run.pty.output();
    EXPECT_EQ(out.substr(out.rfind("filename: ")),
              "filename: 2\r\n\r\n1000\r\n: 0A 0B\r\nOK\r\n\r\nDownload done.\r\n\r\n");

    ASSERT_TRUE(run.pty.wait_settings(in_key_mode)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("q"));
    ASSERT_TRUE(run.pty.wait_for("Q")) << run.pty.error();
    EXPECT_EQ(run.pty.rest(), "");
    EXPECT_TRUE(run.break_off()) << run.pty.error();
}

TEST(EndToEndTransfer, RoundTripOfTheDemoAsAplAndBin)
{
    Running run;
    const std::string demo = example("DEMO.APL");
    ASSERT_FALSE(demo.empty());
    TempDir::write("DEMO.APL", demo);
    TempDir::write("UPLOAD.APL", example("UPLOAD.APL"));
    const auto [first, last] = image_range(demo);
    ASSERT_TRUE(run.start()) << run.pty.error();

    ASSERT_TRUE(run.pty.write(kF3));
    ASSERT_TRUE(run.answer("Enter choice or new filename: ", "DEMO.APL")) << run.pty.error();
    ASSERT_TRUE(run.pty.wait_for("\r\nDownload done.\r\n\r\n", kTransferMs)) << run.pty.error();
    ASSERT_TRUE(run.pty.write("\r"));
    ASSERT_TRUE(run.pty.wait_for("\r\n")) << run.pty.error();

    for (const std::string name : {"BACK.APL", "BACK.BIN"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(run.pty.write(kF4));
        ASSERT_TRUE(run.pty.wait_for("\r\nF4 --- UPLOAD PROCEDURE INITIATED.\r\n\r\n")) << run.pty.error();
        ASSERT_TRUE(run.answer("from address ? 0x", first)) << run.pty.error();
        ASSERT_TRUE(run.answer("to   address ? 0x", last)) << run.pty.error();
        ASSERT_TRUE(run.pty.wait_for("U " + first + " " + last + "\r\n", kTransferMs)) << run.pty.error();
        ASSERT_TRUE(run.pty.wait_for("\r\nUpload exit.\r\n", kTransferMs)) << run.pty.error();
        // The block runs from the first address to the end of its page, then
        // the two check bytes.
        const unsigned block = 0x100 - (std::stoul(first, nullptr, 16) & 0xFF) + 2;
        const std::string counts = std::to_string(block) + " bytes expected, " + std::to_string(block) +
                                   " bytes received.\r\nChecksum OK!\r\n";
        ASSERT_TRUE(run.pty.wait_for(counts)) << run.pty.error();
        ASSERT_TRUE(run.pty.wait_for("\r\nUpload options to choose from:\r\n\r\n")) << run.pty.error();
        ASSERT_TRUE(run.answer("Enter choice or new filename: ", name)) << run.pty.error();
        ASSERT_TRUE(run.pty.wait_for("Creating file ...\r\nDone.\r\n\r\n\r\n")) << run.pty.error();
    }
    EXPECT_EQ(TempDir::read("BACK.APL"), demo);
    const std::string bin = TempDir::read("BACK.BIN");
    const std::vector<std::uint8_t> bytes = image_bytes(demo);
    EXPECT_EQ(std::vector<std::uint8_t>(bin.begin(), bin.end()), bytes);

    // The first row of the block as it arrived: the demo's first bytes.
    std::string row;
    for (std::size_t i = 0; i < 16 && i < bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %.2X", bytes[i]);
        row += hex;
    }
    EXPECT_NE(run.pty.output().find("U " + first + " " + last + "\r\n\r\n" + row + "\r\n"), std::string::npos);
    EXPECT_TRUE(run.break_off()) << run.pty.error();
}

}  // namespace

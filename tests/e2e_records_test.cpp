// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim reading record files that are hostile: a record of terminal
// controls quoted in the refusal, and files that would take more memory
// than the program may have.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "asan.h"
#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

struct QuotedCase {
    const char* name;
    const char* file;
    std::string text;
    const char* line;  // the refusal as the terminal shows it
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class QuotedRecord : public testing::TestWithParam<QuotedCase> {};

const std::string kControls = "\x1b]0;TITLE\a\x1b[2J\x1b[31mRED";
const std::string kShownControls = "?]0;TITLE??[2J?[31mRED";

TEST_P(QuotedRecord, ReachesTheTerminalShown)
{
    const QuotedCase& c = GetParam();
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write(c.file, c.text);
    const PtyRun r = run_on_pty(LPTERM_SIM_BINARY, {kGivenDly, "-q", "--verify", c.file}, dir.path());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(std::string(c.line) + "\r\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find_first_of("\x1b\a"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Files, QuotedRecord,
    testing::Values(QuotedCase{"IntelHex", "evil.hex", ":0120000001DE\n" + kControls + "\n:00000001FF\n",
                               "*** evil.hex:2: not an Intel HEX record: \"?]0;TITLE??[2J?[31mRED\""},
                    QuotedCase{"IntelHexAfterTheColon", "evil.hex", ":01" + kControls + "\n",
                               "*** evil.hex:1: not pairs of hex digits after \":\": \":01?]0;TITLE??[2J?[31mRED\""},
                    QuotedCase{"SRecord", "evil.s19", "S1" + kControls + "\n",
                               "*** evil.s19:1: not pairs of hex digits after \"S1\": \"S1?]0;TITLE??[2J?[31mRED\""},
                    QuotedCase{"LoneCrAtTheEnd", "cr.hex", ":0120000001DE\n:00000001FF\r",
                               "*** cr.hex:2: not pairs of hex digits after \":\": \":00000001FF?\""},
                    QuotedCase{"AplTab", "TAB.APL", "2000\n: 01\nRUN\tX\n",
                               "*** TAB.APL:3: neither an address nor a data line: \"RUN?X\""}));

// Standard error to a file gets the bytes as the file holds them.
TEST(QuotedRecordInAFile, KeepsTheBytes)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("evil.hex", kControls + "\n");
    const std::string cmd =
        "'" LPTERM_SIM_BINARY "' " + std::string(kGivenDly) + " -q --verify evil.hex </dev/null >out 2>err";
    const int w = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(w)) << w;
    EXPECT_EQ(WEXITSTATUS(w), 2);
    EXPECT_EQ(TempDir::read("err"), "*** evil.hex:1: not an Intel HEX record: \"" + kControls + "\"\n");
}

// An image file may hold at most 16 MiB; one byte more is refused unread.
TEST(LargeImage, OverTheLimitIsRefused)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("big.hex", std::string((16u << 20) + 1, '\n'));
    const std::string cmd =
        "'" LPTERM_SIM_BINARY "' " + std::string(kGivenDly) + " -q --load big.hex </dev/null >out 2>err";
    const int w = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(w)) << w;
    EXPECT_EQ(WEXITSTATUS(w), 2);
    EXPECT_EQ(TempDir::read("err"),
              "*** big.hex: too large for an image: over 16 MiB, the most an image file may hold\n");
}

struct MemoryCase {
    const char* name;
    const char* file;
    int kib;  // ulimit -v
    int status;
    const char* line;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class LimitedMemory : public testing::TestWithParam<MemoryCase> {};

// A file of 16 MiB of line ends, the most an image file may be. Read as
// records it needs little more than its own size; below that, reading it
// fails with a message, never by an uncaught exception (status 134).
TEST_P(LimitedMemory, EndsWithTheReadersStatus)
{
#ifdef LPTERM_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under ulimit -v";
#endif
    const MemoryCase& c = GetParam();
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write(c.file, std::string(16u << 20, '\n'));
    const std::string limit =
        "ulimit -v " + std::to_string(c.kib) + " && exec \"$0\" " + kGivenDly + " -q --verify \"$1\"";
    const PtyRun r = run_on_pty("/bin/sh", {"-c", limit, LPTERM_SIM_BINARY, c.file}, dir.path());
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(std::string(c.line) + "\r\n"), std::string::npos) << r.output;
}

// The program itself runs in under 10,000 KiB; holding the file takes
// about 25,000 more.
INSTANTIATE_TEST_SUITE_P(LineEnds, LimitedMemory,
                         testing::Values(MemoryCase{"IntelHex", "ends.hex", 300000, 2, "*** ends.hex: holds no bytes"},
                                         MemoryCase{"SRecord", "ends.s19", 300000, 2, "*** ends.s19: holds no bytes"},
                                         MemoryCase{"TooLittleToHoldTheFile", "ends.hex", 20000, 4,
                                                    "*** Cannot read ends.hex: Cannot allocate memory"}));

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of a command-line transfer, end to end with lpterm-sim
// on a pseudo-terminal: shown on standard error when that is a terminal the
// echo does not share, and then one summary line stays; not shown when the
// echo shares the terminal or standard error is not a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

struct ProgressCase {
    const char* name;
    const char* command;  // run by the shell; $SIM is lpterm-sim, $DLY its dly
    bool shown;
};

class ProgressOnTerminal : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressOnTerminal, ShownOnlyWhereTheEchoIsNot)
{
    TempDir dir;
    TempDir::write("P.BAS", "10 REM\n20 REM\n30 END\n");  // three long line holds: over a second
    PtySession pty;
    const std::string line =
        std::string("SIM='") + LPTERM_SIM_BINARY + "'; DLY=" + kGivenDly + "; exec " + GetParam().command;
    ASSERT_TRUE(pty.start("/bin/sh", {"-c", line}, dir.path())) << pty.error();
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFEXITED(status)) << pty.error() << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << pty.output();

    const std::string shown = pty.output();
    if (GetParam().shown) {
        EXPECT_NE(shown.find("\rSending P.BAS: "), std::string::npos) << shown;
        EXPECT_NE(shown.find(" of 21 bytes, "), std::string::npos) << shown;
        // The summary stays, in the line's place.
        const std::size_t summary = shown.find("Sent P.BAS: 21 bytes, 3 lines in ");
        ASSERT_NE(summary, std::string::npos) << shown;
        EXPECT_TRUE(shown[summary - 1] == '\r' || shown[summary - 1] == '\n') << shown;  // a line of its own
        EXPECT_EQ(shown.find(" left", summary), std::string::npos) << shown;
    } else {
        EXPECT_EQ(shown.find(" of 21 bytes, "), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Sent P.BAS"), std::string::npos) << shown;
        EXPECT_EQ(TempDir::read(dir.file("err")).find("Sent P.BAS"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressOnTerminal,
                         testing::Values(ProgressCase{"Quiet", "\"$SIM\" $DLY --quiet --send P.BAS", true},
                                         ProgressCase{"OutputElsewhere", "\"$SIM\" $DLY --send P.BAS >out", true},
                                         ProgressCase{"EchoSharesTheTerminal", "\"$SIM\" $DLY --send P.BAS", false},
                                         ProgressCase{"ErrorsToAFile", "\"$SIM\" $DLY --quiet --send P.BAS 2>err",
                                                      false}),
                         [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim verifying on a terminal, as a script would run it: a program
// typed in and checked in one run, and an image that is not one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

// Each test writes an upload script and an image into a fresh directory, runs the simulator there
// once, and judges the run by its exit status and the text on its terminal. run_sim puts the
// kGivenDly argument ahead of the test's own options. The TempDir has to exist before the files
// are written, because the program is started in its path and gets only bare file names.
PtyRun run_sim(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> given{kGivenDly};
    given.insert(given.end(), args.begin(), args.end());
    return run_on_pty(LPTERM_SIM_BINARY, given, dir.path());
}

TEST(EndToEndVerify, SendThenVerifyInOneRun)
{
    TempDir dir;
    // $3$2 becomes the first address and $5$4 the last, so the range 2000 to 2001 is asked for as
    // "U 2000 2001".
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("P.APL", "2000\n: 01 02\n");
    const PtyRun r = run_sim(dir, {"-q", "--send", "P.APL", "--verify", "P.APL"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Standard error is the terminal: the announcement comes first.
    EXPECT_NE(r.output.find("Verifying P.APL: 2 bytes in 1 block, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Verifying 2000-2001: 2 bytes\r\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\r\n2 bytes verified, all equal.\r\n"), std::string::npos) << r.output;
}

TEST(EndToEndVerify, LoadThenVerifyAnIntelHexFile)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    // The checksum brings the record's sum to zero in its low byte: 08 + 20 + 24 (the data, 01 to
    // 08) is 4C, and 4C + B4 is 100, all in hex.
    TempDir::write("prog.hex", ":082000000102030405060708B4\n:00000001FF\n");
    const PtyRun r = run_sim(dir, {"-q", "--load", "prog.hex", "--verify", "prog.hex"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Loading prog.hex: 8 bytes in 1 run, 2 lines, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\r\n8 bytes verified, all equal.\r\n"), std::string::npos) << r.output;
}

TEST(EndToEndVerify, NotAnImage)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("P.APL", "2000\n: 01 02\nRUN\n");
    const PtyRun r = run_sim(dir, {"--verify=P.APL"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("*** P.APL:3: neither an address nor a data line: \"RUN\"\r\n"), std::string::npos)
        << r.output;
    // A bad line anywhere stops the run before the announcement, even after good data.
    EXPECT_EQ(r.output.find("Verifying"), std::string::npos) << r.output;
}

}  // namespace

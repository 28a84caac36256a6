// SPDX-License-Identifier: GPL-2.0-or-later
// What a typed file sets ends with it, whatever the actions before it typed:
// lpterm-sim on a pseudo-terminal (standard error, where the announcements
// and summaries show), its echo to a file. An upload script is an APL file,
// its T a character; a file of another kind than TUR starts at the normal
// pace even after a TUR file left fast mode on; a TUR file goes on fast.
//
// The pace is read from an action's summary: every hold lasts at least its
// nominal time on the clock, so the seconds shown are at least the file's
// time at the normal pace, however slow the machine. At the fast pace the
// same file takes a few milliseconds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

struct OrderCase {
    const char* name;
    std::string args;
    std::vector<std::string> out_has;  // parts of standard output: the echo of what the device got, reports
    std::string announced;             // standard error before the action after the TUR file (a block's
                                       // time, sampled from the machine's pace, is left out)
    std::string summary;               // the text before the seconds of that action's summary line
    double at_least;                   // ... which are at least this: its time at the normal pace
    std::string saved = "";            // a file the run saves, and what it holds
    std::string saved_text = "";
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class ActionOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ActionOrder, EachFileTypedByItsOwnKind)
{
    const OrderCase& c = GetParam();
    TempDir dir;
    TempDir::write("TS.APL", "3T00\n: AA\nU $3$2 $5$4\n");    // with T a marker: 300, AA stored at 0300
    TempDir::write("ON.TUR", "TNNNNNNNNN\n");                 // ends with fast mode on
    TempDir::write("LONG.TUR", std::string(40, 'N') + "\n");  // 0.9 s at the normal pace
    TempDir::write("P.APL", "2000\n: 11 22\n");               // 0.6 s
    TempDir::write("prog.hex", ":052000003E41D3017612\n:00000001FF\n");
    const std::string line = std::string("cp '") + LPTERM_SOURCE_DIR + "/examples/FAST.TUR' . && exec '" +
                             LPTERM_SIM_BINARY + "' " + kGivenDly + " " + c.args + " >out";
    PtySession pty;
    ASSERT_TRUE(pty.start("/bin/sh", {"-c", line}, dir.path())) << pty.error();
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFEXITED(status)) << pty.error() << " status " << status;
    const std::string out = TempDir::read(dir.file("out"));
    const std::string err = pty.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    for (const std::string& part : c.out_has)
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    EXPECT_NE(err.find(c.announced), std::string::npos) << err;
    const std::size_t summary = err.find(c.summary);
    ASSERT_NE(summary, std::string::npos) << err;
    const double seconds = std::strtod(err.c_str() + summary + c.summary.size(), nullptr);
    EXPECT_GE(seconds, c.at_least) << err;
    if (!c.saved.empty()) {
        EXPECT_EQ(TempDir::read(dir.file(c.saved)), c.saved_text);
    }
}

// The script's typing: "3T00", ": AA" (which stores AA wherever the device
// stands, never at 0300), the U line.
const std::string kScriptTyped = "\n3T00\n: AA\nU 0300 0300\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionOrder,
    testing::Values(
        // FAST.TUR ends with X: only a T of the script taken as a marker
        // would make the send after it fast.
        OrderCase{"UploadScriptAfterATurFile",
                  "--upload-script TS.APL --send FAST.TUR --upload 0300:0300:o.APL --send P.APL",
                  {kScriptTyped},
                  "Sending P.APL: 13 bytes, 2 lines, about 0.6 s",
                  "Sent P.APL: 13 bytes, 2 lines in ",
                  0.55,
                  "o.APL",
                  "0300\n: 03\n"},
        OrderCase{"UploadScriptAfterATurFileLeftFast",
                  "--upload-script TS.APL --send ON.TUR --upload 0300:0300:o.APL",
                  {kScriptTyped},
                  "Uploading 0x0300-0x0300 into o.APL: TS.APL (3 lines), then 256 bytes of memory back, about ",
                  "Received 0x0300-0x03FF: 256 bytes of memory in ",
                  0.9,
                  "o.APL",
                  "0300\n: 03\n"},
        OrderCase{"VerifyScriptAfterATurFileLeftFast",
                  "--upload-script TS.APL --send P.APL --send ON.TUR --verify P.APL",
                  {"\n3T00\n: AA\nU 2000 2001\n", "2 bytes verified, all equal."},
                  "Verifying P.APL: 2 bytes in 1 block, about ",
                  "Verified P.APL: 256 bytes of memory read in 1 block in ",
                  0.9},
        OrderCase{"AplFileAfterATurFileLeftFast",
                  "--send ON.TUR --send P.APL",
                  {"\n2000\n: 11 22\n"},
                  "Sending P.APL: 13 bytes, 2 lines, about 0.6 s",
                  "Sent P.APL: 13 bytes, 2 lines in ",
                  0.55},
        OrderCase{"ImageLoadedAfterATurFileLeftFast",
                  "--send ON.TUR --load prog.hex",
                  {"\n2000\n: 3E 41 D3 01 76\n"},
                  "Loading prog.hex: 5 bytes in 1 run, 2 lines, about 0.8 s",
                  "Loaded prog.hex: 22 bytes typed as 2 lines in ",
                  0.7},
        // The countdown is the TUR files' own: it goes on into the next.
        OrderCase{"TurFileAfterATurFileLeftFastGoesOnFast",
                  "--send ON.TUR --send LONG.TUR",
                  {"\n" + std::string(40, 'N') + "\n"},
                  "Sending LONG.TUR: 41 bytes, 1 line, under 0.5 s",
                  "Sent LONG.TUR: 41 bytes, 1 line in ",
                  0.0}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace

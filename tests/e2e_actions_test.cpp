// SPDX-License-Identifier: GPL-2.0-or-later
// The real binaries with actions on their command line, as a script runs
// them: from a shell with pipes, and on a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "shell_run.h"
#include "temp_dir.h"

namespace {

const std::string kSim = std::string("'") + LPTERM_SIM_BINARY + "'";
const std::string kReal = std::string("'") + LPTERM_BINARY + "'";
// lpterm-sim where its calibration is not the point
const std::string kSimGiven = kSim + " " + kGivenDly;

// A BASIC program typed in, run, and memory read back, from a pipe whose
// bytes are never read: the run neither waits for them nor ends on them.
// The second run wires the simulated device to the port given and is quiet.
TEST(ScriptedRun, SendKeysWaitUploadThroughAPipe)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("P.BAS", "10 PRINT\n");
    for (const std::string flags : {"", "278 -q"}) {
        const bool quiet = !flags.empty();
        const Outcome r = shell(dir, "printf 'xy\\n' | " + kSimGiven + " " + flags +
                                         " -s P.BAS --keys 'RUN\\r' --wait=10 --upload=2000:2001:M.APL");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string typed = quiet ? "\n\nDownload done.\n\n\n" : "\n10 PRINT\n\nDownload done.\n\nRUN\n\n";
        EXPECT_NE(r.out.find(typed + "F4 --- UPLOAD PROCEDURE INITIATED."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Checksum OK!\nCreating file ...\nDone.\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("XY"), std::string::npos) << r.out;  // the pipe's bytes were not keys
        EXPECT_EQ(r.err, "");                                     // not a terminal: no announcement
        EXPECT_EQ(TempDir::read("M.APL"), "2000\n: 20 21\n") << flags;
        std::remove("M.APL");
    }
}

struct StatusCase {
    const char* name;
    std::string binary;
    std::string args;
    int status;
    std::string out;  // what standard output begins with
    std::string err;  // standard error, whole
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

std::string bad_dly(const std::string& value)
{
    return "lpterm-sim: bad value '" + value +
           "' for '--dly': a positive number, the N of the \"dly = N for 1ms\" "
           "line of an earlier run\nTry 'lpterm-sim --help'.\n";
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, AsDocumented)
{
    const StatusCase& c = GetParam();
    TempDir dir;
    const Outcome r = shell(dir, c.binary + " " + c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    testing::Values(
        StatusCase{"Help", kSim, "--help", 0, "Usage: lpterm-sim [PORT]\n", ""},
        StatusCase{"HelpOfLpterm", kReal, "-h", 0, "Usage: lpterm [PORT]\n", ""},
        StatusCase{"Version", kSim, "-V", 0,
                   "lpterm-sim " LPTERM_VERSION
                   "\nLicense GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n",
                   ""},
        StatusCase{"VersionOfLpterm", kReal, "--version", 0, "lpterm " LPTERM_VERSION "\nLicense GPLv2+: ", ""},
        StatusCase{"UnknownOption", kSim, "--nope", 2, "",
                   "lpterm-sim: unknown option '--nope'\nTry 'lpterm-sim --help'.\n"},
        StatusCase{"BadValueOfLpterm", kReal, "-p 3", 2, "",
                   "lpterm: bad value '3' for '-p': 1 (F1) or 2 (F2)\nTry 'lpterm --help'.\n"},
        StatusCase{"BogusPortWithOptions", kSim, "-q 37", 1,
                   "*** Stubbornly refusing bogus argument '37' as a lpt address.\nProgram terminated.\n", ""},
        StatusCase{"MissingFile", kSim, "-s NONE.BAS -k A", 4, "Using printer port at 0x0378\n",
                   "*** 'NONE.BAS' can't be opened for read: No such file or directory.\n"},
        // Checked before anything is typed.
        StatusCase{"SaveNameRefused", kSim, "--upload-script=/dev/null -u 2000:2010:/dev/full", 4,
                   "Using printer port at 0x0378\n",
                   "*** '/dev/full' can't be opened for write: Not a regular file.\n"},
        StatusCase{"ClassicNegativePort", kSim, "-378", 1,
                   "*** Stubbornly refusing bogus argument '-378' as a lpt address.\nProgram terminated.\n", ""},
        // A dly from an earlier run: no calibration, the line with it.
        StatusCase{"GivenDly", kSim, "--dly=1234 --wait 0", 0, "Using printer port at 0x0378\ndly = 1234 for 1ms\n",
                   ""},
        StatusCase{"GivenDlyOfLpterm", kReal, "--dly 5000 --help", 0, "Usage: lpterm [PORT]\n", ""},
        StatusCase{"ZeroDly", kSim, "--dly=0 --wait 0", 2, "", bad_dly("0")},
        StatusCase{"NegativeDly", kSim, "--dly=-1 --wait 0", 2, "", bad_dly("-1")},
        StatusCase{"TextDly", kSim, "--dly x --wait 0", 2, "", bad_dly("x")},
        StatusCase{"DlyPastItsBits", kSim, "--dly=2147483648", 2, "", bad_dly("2147483648")}),
    [](const testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// What the exit status promises, through the binary as a script sees it.
TEST(TruthfulStatus, AWrongFileOrAShortSendIsNoSuccess)
{
    TempDir dir;
    TempDir::write("FIXED.APL", "U 1000 1001\n");
    Outcome r = shell(dir, kSimGiven + " -q --upload-script=FIXED.APL -u 2004:2033:SW.APL </dev/null");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.err, "*** Block too long: 254 bytes expected, 258 received ***\nNo file generated.\n");
    EXPECT_FALSE(TempDir::exists(dir.file("SW.APL")));

    r = shell(dir,
              "printf '2004\\n: 11 22\\n\\0\\n2010\\n: 33\\n' > NUL.APL && " + kSimGiven + " -q -s NUL.APL </dev/null");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "*** 'NUL.APL' holds a byte 0 at offset 13: the download ended there.\n");
}

// Standard output that cannot be written fails the run, with status 1 or
// the run's own if higher, and a line on standard error; what was done
// stays done. `redirect` takes the place of standard output.
struct LostOutput {
    const char* name;
    std::string binary;
    std::string args;
    const char* redirect;
    int status;
    std::string err_starts;  // standard error begins so...
    std::string err_ends;    // ... and ends so
};

void PrintTo(const LostOutput& c, std::ostream* os) { *os << c.name; }

class OutputLost : public testing::TestWithParam<LostOutput> {};

TEST_P(OutputLost, IsAFailedRun)
{
    const LostOutput& c = GetParam();
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("P.APL", "2000\n: 4C 50\n");
    const std::string line =
        "cd '" + dir.path() + "' && " + c.binary + " " + c.args + " </dev/null " + c.redirect + " 2>err";
    const int w = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(w)) << w;
    EXPECT_EQ(WEXITSTATUS(w), c.status);
    const std::string err = TempDir::read(dir.file("err"));
    EXPECT_TRUE(err.starts_with(c.err_starts)) << err;
    EXPECT_TRUE(err.ends_with(c.err_ends)) << err;
    if (c.args.find("M.APL") != std::string::npos) {
        EXPECT_EQ(TempDir::read(dir.file("M.APL")), "2000\n: 4C 50\n");  // the upload's save stays
    }
}

const std::string kFull = "lpterm-sim: write error on standard output: No space left on device; ";
const std::string kRunLost = "; the run's report is lost (what it did on the device and on disk stays done)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputLost,
    testing::Values(
        LostOutput{"Help", kSim, "--help", ">/dev/full", 1, kFull + "the help text is lost\n", ""},
        LostOutput{"VersionOfLpterm", kReal, "--version", ">/dev/full", 1,
                   "lpterm: write error on standard output: No space left on device; the version text is lost\n", ""},
        LostOutput{"List", kSim, "--list", ">/dev/full", 1, kFull + "the list of ports is lost\n", ""},
        LostOutput{"Closed", kSim, "--help", ">&-", 1,
                   "lpterm-sim: write error on standard output: Bad file descriptor; the help text is lost\n", ""},
        LostOutput{"Actions", kSimGiven, "-q --send P.APL --upload 2000:2001:M.APL --verify P.APL", ">/dev/full", 1,
                   "lpterm-sim: write error on standard output", kRunLost},
        // A failed verify keeps its own status, which is higher.
        LostOutput{"FailedAction", kSimGiven, "-q --verify P.APL", ">/dev/full", 3,
                   "lpterm-sim: write error on standard output", kRunLost},
        LostOutput{"Written", kSimGiven, "-q --send P.APL --upload 2000:2001:M.APL", ">/dev/null", 0, "", ""}),
    [](const testing::TestParamInfo<LostOutput>& i) { return std::string(i.param.name); });

// A closed pipe on standard output still ends the program by SIGPIPE, as
// for any program the shell runs.
TEST(OutputLost, AClosedPipeEndsItBySigpipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(fds[1], STDOUT_FILENO);
        execl(LPTERM_SIM_BINARY, LPTERM_SIM_BINARY, "--help", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int w = 0;
    ASSERT_EQ(waitpid(pid, &w, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(w) && WTERMSIG(w) == SIGPIPE) << w;
}

// Every path that types a file, and verify's model of what it types, agree:
// what a run says it did is what the device got.
struct AgreeCase {
    const char* name;
    std::string setup;  // shell commands run first in a copy of examples/
    std::string args;
    int status;
    std::string err;         // standard error, whole
    std::string out_has;     // a part of standard output
    std::string saved = "";  // a file the run saves, and what it holds
    std::string saved_text = "";
};

void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.name; }

class OneFeed : public testing::TestWithParam<AgreeCase> {};

TEST_P(OneFeed, StatusAndMessagesTellWhatTheDeviceGot)
{
    const AgreeCase& c = GetParam();
    TempDir dir;
    const std::string copy = std::string("cp '") + LPTERM_SOURCE_DIR + "'/examples/* . && ";
    const Outcome r = shell(dir, copy + c.setup + kSimGiven + " -q " + c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    if (!c.saved.empty()) {
        EXPECT_EQ(TempDir::read(dir.file(c.saved)), c.saved_text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneFeed,
    testing::Values(
        // The X that ends fast mode is typed; the monitor ignores it, as meant.
        AgreeCase{"ExampleTurSentThenVerified", "", "--send FAST.TUR --verify FAST.TUR", 0, "",
                  "16 bytes verified, all equal."},
        // Keys left a line open: a carriage return goes first, so the image's
        // address line is not "AB2000".
        AgreeCase{"LoadAfterKeysWithoutLineEnd", "printf ':052000000102030405CC\\n:00000001FF\\n' > prog.hex && ",
                  "--keys AB --load prog.hex --upload 2000:2004:back.apl", 0,
                  "Note: the line typed before 'prog.hex' had no line end; a carriage return was typed first.\n",
                  "Checksum OK!", "back.apl", "2000\n: 01 02 03 04 05\n"},
        // The wire has 7 bits: 0x8D reaches the device as a carriage return.
        AgreeCase{"EightBitByteInASentFile", "printf '2000\\215: 3E 41\\n' > E.APL && ", "--send E.APL", 2,
                  "*** E.APL: byte 0x8D at offset 4 went out as 0x0D: the device takes 7-bit characters\n",
                  "Download done."},
        AgreeCase{"EightBitBytesCounted", "printf '2000\\n: 3E\\200 41\\301\\n' > E.APL && ", "--send E.APL", 2,
                  "*** E.APL: byte 0x80 at offset 9 went out as 0x00: the device takes 7-bit characters\n"
                  "*** E.APL: 1 more byte above 0x7F went out without bit 7\n",
                  "Download done."},
        // A "$" with nothing after it names the end of the file, not a byte.
        AgreeCase{"DollarAtTheEndOfTheFile", "printf '2000\\n: 11 $' > D.APL && ", "--send D.APL", 2,
                  "\n*** ERROR: $ at end of file: illegal variable index, $EE used.\n"
                  "Note: 'D.APL' ends without a line end; a carriage return was typed after it.\n",
                  "Download done."},
        // A lone CR is dropped as a line end's CR is: the script's last
        // line never ends, and the hint says why.
        AgreeCase{"ScriptEndingInALoneCr", "printf 'U $3$2 $5$4\\r' > CR.APL && ",
                  "--upload-script CR.APL -u 2000:2001:M.APL", 3,
                  "*** Checksum error ***\nNo file generated.\n*** Nothing came back: 'CR.APL' ends with a lone CR, "
                  "which is no line end (LF or CR LF is); its last line never reached the device.\n",
                  "0 bytes received."},
        // The monitor ignores a line over 255 characters; verify says so
        // before it reads anything back.
        AgreeCase{"OverLongLineRefusedByVerify",
                  "{ printf '2000\\n:'; for i in $(seq 86); do printf ' 01'; done; printf '\\n'; } > L.APL && ",
                  "--verify L.APL", 2,
                  "*** L.APL:2: a line of 259 characters, longer than the device's 255: \": 01 01 01 01 01 01 01 01 "
                  "01 01 01 01 01...\"\n",
                  "Using printer port"}),
    [](const testing::TestParamInfo<AgreeCase>& i) { return std::string(i.param.name); });

// A file an action needs is missing: the run fails at once, before the
// port is started (no dly line) and before anything is typed.
TEST(TruthfulStatus, AMissingScriptFailsBeforeTheImageIsTyped)
{
    TempDir dir;
    TempDir::write("prog.hex", ":052000003E41D3017612\n:00000001FF\n");
    const Outcome r = shell(dir, kSimGiven + " -q --load prog.hex --verify prog.hex </dev/null");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(r.out, "Using printer port at 0x0378\n");
    EXPECT_EQ(r.err.find("No upload possible without 'UPLOAD.APL' (file not found)\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("'U $3$2 $5$4'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--upload-script"), std::string::npos) << r.err;
}

// Named pipes whose writers start after lpterm: each is read as a pipe, and
// the upload script is typed once, not used up by the estimate before.
TEST(TruthfulStatus, NamedPipesOnTheCommandLineAreReadAsPipes)
{
    TempDir dir;
    TempDir::write("P.APL", "2000\n: 4C 50\n");
    const std::string pipes = "mkfifo S.APL F.APL V.APL && "
                              "{ printf '2000\\n: 4C 50\\n' > F.APL & } && "
                              "{ printf 'U $3$2 $5$4\\n' > S.APL & } && "
                              "{ printf '2000\\n: 4C 50\\n' > V.APL & } && ";
    // Writers left waiting (after a failure) are ended with the run.
    const Outcome r = shell(dir, pipes + "{ " + kSimGiven +
                                     " --upload-script=S.APL -s F.APL --verify V.APL </dev/null; st=$?; "
                                     "kill $(jobs -p) 2>/dev/null; exit $st; }");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 bytes verified, all equal."), std::string::npos) << r.out;
    const std::size_t first = r.out.find("U 2000 2001");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("U 2000 2001", first + 1), std::string::npos) << r.out;
}

// Standard input as the upload script: /dev/stdin leads to a pipe, which
// the up-front check and the upload read as any named pipe.
TEST(TruthfulStatus, StandardInputIsAnUploadScript)
{
    TempDir dir;
    TempDir::write("P.APL", "2000\n: 4C 50\n");
    for (const std::string action : {"-u 2000:2001:M.APL", "--verify P.APL"}) {
        const Outcome r =
            shell(dir, "printf 'U $3$2 $5$4\\n' | " + kSimGiven + " -q -s P.APL --upload-script /dev/stdin " + action);
        EXPECT_EQ(r.status, 0) << action << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << action;
    }
    EXPECT_EQ(TempDir::read(dir.file("M.APL")), "2000\n: 4C 50\n");
}

// FIRST:FILE where the whole text names a file too is refused, naming both
// readings; each way of writing it out is taken.
TEST(TruthfulStatus, AFirstThatIsPartOfAFileNameIsAmbiguous)
{
    TempDir dir;
    TempDir::write("ab:cd.bin", "\x11");
    TempDir::write("cd.bin", "\x22");
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    for (const char* option : {"--load", "--verify"}) {
        const Outcome r = shell(dir, kSimGiven + " -q " + option + " ab:cd.bin");
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("lpterm-sim: bad value 'ab:cd.bin' for '") + option +
                             "': ambiguous: the file 'ab:cd.bin', or 'cd.bin' placed from 00AB; write "
                             "FIRST:./ab:cd.bin for the first, ab:./cd.bin for the second\nTry 'lpterm-sim --help'.\n");
    }
    const Outcome r = shell(dir, kSimGiven + " -q --load 2000:./ab:cd.bin --load ab:./cd.bin --verify 2000:./ab:cd.bin "
                                             "--verify ab:./cd.bin");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Verifying 00AB-00AB: 1 byte\n"), std::string::npos) << r.out;
}

// The up-front check knows a file by what it is, not by how it is spelled:
// the verify reads what the upload wrote under its full name.
TEST(TruthfulStatus, AFileAnEarlierUploadWritesIsKnownByItsIdentity)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    const Outcome r = shell(dir, kSimGiven + " -q --upload 2004:2005:\"$PWD/n.APL\" --verify n.APL");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 bytes verified, all equal."), std::string::npos) << r.out;
}

// A named pipe whose writer pauses between two writes is read to its end:
// the pause is no end of the file and no read error.
struct PausingPipe {
    const char* name;
    const char* pipe;   // the named pipe
    const char* first;  // what the writer writes, then pauses, then writes
    const char* second;
    std::string args;
    std::string shown;  // in standard output
};

void PrintTo(const PausingPipe& c, std::ostream* os) { *os << c.name; }

class PipeWriterPauses : public testing::TestWithParam<PausingPipe> {};

TEST_P(PipeWriterPauses, TheTransferReadsItAll)
{
    const PausingPipe& c = GetParam();
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("Q.hex", ":052000003E41D3017612\n:00000001FF\n");
    const std::string writer = std::string("mkfifo ") + c.pipe + " && { { printf '" + c.first +
                               "'; sleep 0.3; printf '" + c.second + "'; } > " + c.pipe + " & } && ";
    const Outcome r = shell(dir, writer + "{ " + kSimGiven + " " + c.args +
                                     " </dev/null; st=$?; kill $(jobs -p) 2>/dev/null; exit $st; }");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeWriterPauses,
                         testing::Values(PausingPipe{"Send", "F.BAS", "10 REM\\n", "20 END\\n", "-s F.BAS",
                                                     "\n10 REM\n20 END\n\nDownload done."},
                                         PausingPipe{"Load", "P.hex", ":052000003E41D3017612\\n", ":00000001FF\\n",
                                                     "-q --load P.hex --verify Q.hex", "5 bytes verified, all equal."},
                                         PausingPipe{"Verify", "V.hex", ":052000003E41D3017612\\n", ":00000001FF\\n",
                                                     "-q --load Q.hex --verify V.hex", "5 bytes verified, all equal."},
                                         PausingPipe{"UploadScript", "S.APL", "U $3$2", " $5$4\\n",
                                                     "--upload-script=S.APL -u 2000:2001:M.APL", "\nU 2000 2001\n"}),
                         [](const testing::TestParamInfo<PausingPipe>& i) { return std::string(i.param.name); });

// Standard output comes before standard error, in the order things happened.
TEST(TruthfulStatus, ReportsKeepTheirOrderInOnePipe)
{
    TempDir dir;
    TempDir::write("P.APL", "2000\n: 01\nRUN\n");
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    const std::string line =
        "cd '" + dir.path() + "' && " + kSimGiven + " -q --verify P.APL </dev/null 2>&1 | cat > both";
    ASSERT_EQ(std::system(line.c_str()) == -1, false);
    const std::string both = TempDir::read(dir.file("both"));
    const std::string error = "*** P.APL:3: neither an address nor a data line: \"RUN\"\n";
    EXPECT_EQ(both.find("Using printer port at 0x0378\n"), 0u) << both;
    EXPECT_EQ(both.find(error), both.size() - error.size()) << both;
}

// A run ended by a signal after an action still shows the action's report.
TEST(TruthfulStatus, AnActionsReportIsOutBeforeTheNext)
{
    TempDir dir;
    TempDir::write("P.BAS", "10 END\n");
    const std::string line =
        "cd '" + dir.path() + "' && { " + kSimGiven +
        " -q -s P.BAS -w 60000 </dev/null >out 2>err & pid=$!; "
        "i=0; until grep -q 'Download done' out || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done; "
        "kill -TERM $pid; wait $pid; } 2>/dev/null";
    EXPECT_NE(std::system(line.c_str()), -1);
    EXPECT_NE(TempDir::read(dir.file("out")).find("\nDownload done.\n\n"), std::string::npos);
}

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO); }

// On a terminal a run with actions leaves the terminal as it is: a key
// typed during the send does not end it, and the announcement shows.
TEST(ScriptedRun, AKeyTypedDuringABatchSendDoesNotEndIt)
{
    TempDir dir;
    TempDir::write("L.TXT", std::string(40, 'A') + "\n" + std::string(40, 'B') + "\n");
    PtySession pty;
    const termios before = pty.settings();
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly, "--send", "L.TXT"}, dir.path())) << pty.error();
    ASSERT_TRUE(pty.wait_for("Sending L.TXT: 82 bytes, 2 lines, about ")) << pty.error();
    ASSERT_TRUE(pty.wait_for("AAAA", kTransferMs)) << pty.error();
    EXPECT_FALSE(in_key_mode(pty.settings()));
    ASSERT_TRUE(pty.write("q"));
    ASSERT_TRUE(pty.wait_for("Download done.", kTransferMs)) << pty.output();
    std::string shown = pty.output();
    std::erase(shown, 'q');  // the terminal's own echo, wherever it fell
    EXPECT_NE(shown.find(std::string(40, 'A') + "\r\n" + std::string(40, 'B') + "\r\n\r\nDownload done."),
              std::string::npos)
        << shown;
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFEXITED(status)) << pty.error() << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

TEST(ScriptedRun, CtrlCEndsABatchRunWithTheTerminalAsItWas)
{
    TempDir dir;
    TempDir::write("L.TXT", std::string(400, 'A') + "\n");
    PtySession pty;
    const termios before = pty.settings();
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly, "-s", "L.TXT"}, dir.path())) << pty.error();
    ASSERT_TRUE(pty.wait_for("AAAA", kTransferMs)) << pty.error();
    ASSERT_TRUE(pty.write("\x03"));
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.error() << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

// --interactive: the actions first, then keys are read as without actions.
TEST(ScriptedRun, InteractiveGoesOnReadingKeys)
{
    TempDir dir;
    PtySession pty;
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly, "-k", "ab", "-i"}, dir.path())) << pty.error();
    ASSERT_TRUE(pty.wait_for("AB", kTransferMs)) << pty.error();
    ASSERT_TRUE(pty.wait_settings(in_key_mode)) << pty.error();
    ASSERT_TRUE(pty.write("c"));
    ASSERT_TRUE(pty.wait_for("C", kTransferMs)) << pty.error();
    ASSERT_TRUE(pty.write("\x03"));
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFSIGNALED(status)) << pty.error() << " status " << status;
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-sim --memory=FILE through the binary: the device keeps its memory
// from one run to the next, FILE is refused where it would be lost, and
// the memory is saved however the run ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "asan.h"
#include "given_dly.h"
#include "pty_session.h"
#include "shell_run.h"
#include "temp_dir.h"

namespace {

Outcome run(const TempDir& dir, const std::string& binary, const std::string& args)
{
    return shell(dir, "'" + binary + "' " + kGivenDly + " " + args + " </dev/null");
}

Outcome sim(const TempDir& dir, const std::string& args) { return run(dir, LPTERM_SIM_BINARY, args); }

// The simulated device's memory before anything was stored.
std::string starting_pattern()
{
    std::string memory;
    for (unsigned a = 0; a < 0x10000; ++a)
        memory += static_cast<char>((a >> 8) ^ (a & 0xFF));
    return memory;
}

const char kScript[] = "U $3$2 $5$4\n";

// The assembler walkthrough's two runs: a load, then an upload in a run
// of its own, which finds what the first one stored.
TEST(KeptMemory, TheNextRunFindsWhatTheLastStored)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", kScript);
    TempDir::write("prog.hex", ":052000003E41D3017612\n:00000001FF\n");
    Outcome r = sim(dir, "-q --memory=dev.mem --load prog.hex");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string expected = starting_pattern();
    expected.replace(0x2000, 5, "\x3E\x41\xD3\x01\x76");
    EXPECT_EQ(TempDir::read("dev.mem"), expected);
    r = sim(dir, "-q --memory=dev.mem --upload 2000:2004:back.APL");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(TempDir::read("back.APL"), "2000\n: 3E 41 D3 01 76\n");
    // Without the option, the memory starts afresh.
    r = sim(dir, "-q --upload 2000:2004:fresh.APL");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(TempDir::read("fresh.APL"), "2000\n: 20 21 22 23 24\n");
}

// A new name, or an empty file, starts with the starting pattern; a run
// that stores nothing saves the memory unchanged.
TEST(KeptMemory, ANewFileStartsWithTheStartingPattern)
{
    TempDir dir;
    TempDir::write("empty.mem", "");
    for (const char* name : {"new.mem", "empty.mem"}) {
        const Outcome r = sim(dir, std::string("-q --memory ") + name + " --wait 0");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(TempDir::read(name), starting_pattern()) << name;
    }
}

struct Refusal {
    const char* name;
    std::string args;
    int status;
    std::string err;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class KeptMemoryRefusal : public testing::TestWithParam<Refusal> {};

// A file that is not the device's memory, or cannot be kept, is refused
// before the device is started, and is left as it was.
TEST_P(KeptMemoryRefusal, LeavesTheFileAsItWas)
{
    const Refusal& c = GetParam();
    TempDir dir;
    TempDir::write("prog.hex", ":00000001FF\n");
    TempDir::write("ro.mem", starting_pattern(), 0444);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    const Outcome r = sim(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;  // the reason, for a prefix
    EXPECT_EQ(TempDir::read("prog.hex"), ":00000001FF\n");
    EXPECT_EQ(TempDir::read("ro.mem"), starting_pattern());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptMemoryRefusal,
    testing::Values(
        Refusal{"NotMemory", "--memory=prog.hex -k A", 2,
                "*** 'prog.hex' is not the simulated device's memory: it holds 12 bytes, not 65536 (name a new file, "
                "or one that --memory saved).\n"},
        Refusal{"ReadOnly", "--memory=ro.mem -k A", 4, "*** 'ro.mem' can't be opened for write: "},
        Refusal{"Folder", "--memory=folder -k A", 4, "*** 'folder' can't be opened for read: Not a regular file.\n"},
        Refusal{"Pipe", "--memory=/dev/stdin -k A", 4,
                "*** '/dev/stdin' can't be opened for read: Not a regular file.\n"},
        Refusal{"NoName", "--memory= -k A", 2,
                "lpterm-sim: bad value '' for '--memory': a file name is needed\nTry 'lpterm-sim --help'.\n"}),
    [](const testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(KeptMemory, IsTheSimulatedDevicesAlone)
{
    TempDir dir;
    const Outcome r = run(dir, LPTERM_BINARY, "--memory=dev.mem -k A");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lpterm: --memory is lpterm-sim's, for its simulated device: a real device keeps its own "
                     "memory\nTry 'lpterm --help'.\n");
    EXPECT_FALSE(TempDir::exists("dev.mem"));
    const Outcome help = run(dir, LPTERM_BINARY, "--help");
    EXPECT_EQ(help.out.find("--memory"), std::string::npos) << help.out;
    const Outcome sim_help = sim(dir, "--help");
    EXPECT_NE(sim_help.out.find("--memory=FILE"), std::string::npos) << sim_help.out;
    EXPECT_NE(sim_help.out.find("Its memory starts afresh every run"), std::string::npos) << sim_help.out;
    // --list and --device as they are on the simulated device.
    EXPECT_NE(sim_help.out.find("show the simulated port and end"), std::string::npos) << sim_help.out;
    EXPECT_EQ(sim_help.out.find("--device"), std::string::npos) << sim_help.out;
    EXPECT_NE(help.out.find("list the ports and USB bridges there are"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--device=DEVICE"), std::string::npos) << help.out;
}

// The child that runs the device, as the kernel lists the parent's children.
pid_t child_of(pid_t parent)
{
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

struct Ending {
    const char* name;
    int sig;
    bool to_child;  // else to the program itself, the pid its shell knows
    bool ctrl_c;    // typed at the terminal instead
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class KeptMemoryEnding : public testing::TestWithParam<Ending> {};

// Stored, then ended while it waits: the memory is saved all the same, and
// the program ends by the signal that ended its run.
TEST_P(KeptMemoryEnding, SavesTheMemory)
{
    const Ending& c = GetParam();
    TempDir dir;
    PtySession pty;
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY,
                          {kGivenDly, "--memory=dev.mem", "--keys", "3000\\r: 41 42\\r", "-k", "X", "--wait", "60000"},
                          dir.path()))
        << pty.error();
    // The X comes once the line before it has been stored.
    ASSERT_TRUE(pty.wait_for(": 41 42\r\nX", kTransferMs)) << pty.error() << pty.output();
    if (c.ctrl_c) {
        ASSERT_TRUE(pty.write("\x03"));
    } else if (c.to_child) {
        const pid_t child = child_of(pty.pid());
        ASSERT_GT(child, 0);
        ASSERT_EQ(kill(child, c.sig), 0);
    } else {
        ASSERT_TRUE(pty.send_signal(c.sig));
    }
    const int status = pty.wait_exit(kTransferMs);
#ifdef LPTERM_ASAN
    // The sanitizer's own handler takes a crash signal and exits with 1.
    if (c.sig == SIGSEGV && WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
    } else
#endif
    {
        ASSERT_TRUE(WIFSIGNALED(status)) << status << pty.output();
        EXPECT_EQ(WTERMSIG(status), c.sig);
    }
    const std::string memory = TempDir::read("dev.mem");
    ASSERT_EQ(memory.size(), 0x10000u);
    EXPECT_EQ(memory.substr(0x3000, 3), "AB2");
}

INSTANTIATE_TEST_SUITE_P(Ways, KeptMemoryEnding,
                         testing::Values(Ending{"CtrlC", SIGINT, false, true}, Ending{"Term", SIGTERM, false, false},
                                         Ending{"Hangup", SIGHUP, false, false},
                                         Ending{"ChildKilled", SIGKILL, true, false},
                                         Ending{"ChildCrashed", SIGSEGV, true, false}),
                         [](const testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

// A Ctrl-Z stops the run and the shell sees it stopped; fg goes on, and
// the memory is saved at the end.
TEST(KeptMemory, StopsAndGoesOnAsOneJob)
{
    TempDir dir;
    PtySession pty;
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY,
                          {kGivenDly, "--memory=dev.mem", "--keys", "3000\\r: 43\\r", "-k", "X", "-i"}, dir.path()))
        << pty.error();
    ASSERT_TRUE(pty.wait_for(": 43\r\nX", kTransferMs)) << pty.error();
    ASSERT_TRUE(pty.write("\x1a"));
    ASSERT_TRUE(pty.wait_stopped(true)) << pty.error();
    ASSERT_EQ(kill(-pty.pid(), SIGCONT), 0);  // fg: to the job's process group
    ASSERT_TRUE(pty.wait_stopped(false)) << pty.error();
    ASSERT_TRUE(pty.write("\x1c"));  // Ctrl-\ ends it
    const int status = pty.wait_exit(kTransferMs);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    EXPECT_EQ(TempDir::read("dev.mem").substr(0x3000, 2), std::string("C1"));
}

}  // namespace

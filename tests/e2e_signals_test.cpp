// SPDX-License-Identifier: GPL-2.0-or-later
// Signals on a pseudo-terminal, where a user meets them: at the key
// prompt, inside the file dialog (the terminal in line mode, waiting for an
// answer) and in the middle of a download (key mode, the device being typed
// to). Each one that ends the program must leave the terminal exactly as it
// was; a stop (Ctrl-Z) must give it back as it was and, once continued,
// take up the dialog or the download where it stood. The keys that signal
// and a stop are in the first table, every signal whose default action
// ends a program in the second.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }
bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

enum class Place { Keys, Dialog, Download };

struct Sig {
    const char* what;
    const char* key;  // typed at the terminal, or
    int sig;          // sent to the program
    int ends_by;      // 0: it stops the program instead
};

void PrintTo(Place p, std::ostream* os)
{
    *os << (p == Place::Keys ? "at the key prompt" : p == Place::Dialog ? "in the dialog" : "in a download");
}
void PrintTo(const Sig& s, std::ostream* os) { *os << s.what; }

std::string long_file()
{
    std::string text;
    for (int n = 10; n <= 5000; n += 10)
        text += std::to_string(n) + " REM LINE " + std::to_string(n) + "\r\n";
    return text;
}

// Brings a started lpterm-sim to the place: reading keys, the F3 dialog
// waiting for its answer, or the download of LONG.BAS under way.
bool reach(PtySession& pty, Place place)
{
    if (!pty.wait_for(" for 1ms\r\n") || !pty.wait_settings(in_key_mode))
        return false;
    if (place == Place::Keys)
        return true;
    if (!pty.write("\x1bOR") || !pty.wait_for("Enter choice or new filename: ") || !pty.wait_settings(in_line_mode))
        return false;
    if (place == Place::Dialog)
        return true;
    return pty.write("LONG.BAS\r") && pty.wait_for("10 REM LINE 10\r\n") && pty.wait_settings(in_key_mode);
}

class Signals : public testing::TestWithParam<std::tuple<Place, Sig>> {
protected:
    TempDir dir;
    PtySession pty;
    termios before = pty.settings();

    // Starts lpterm-sim and brings it to the place.
    bool reach(Place place)
    {
        TempDir::write("LONG.BAS", long_file());
        return pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path()) && ::reach(pty, place);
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
                                     Sig{"sigterm", nullptr, SIGTERM, SIGTERM}, Sig{"sighup", nullptr, SIGHUP, SIGHUP},
                                     Sig{"sigalrm", nullptr, SIGALRM, SIGALRM},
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
    ASSERT_TRUE(pty.start("/bin/sh", {"-c", "\"$0\" \"$1\" | head -c 1", LPTERM_SIM_BINARY, kGivenDly}, dir.path()))
        << pty.error();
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
    ASSERT_TRUE(
        pty.start("/bin/sh", {"-c", "ulimit -f 1 && exec \"$0\" \"$1\"", LPTERM_SIM_BINARY, kGivenDly}, dir.path()))
        << pty.error();
    ASSERT_TRUE(pty.wait_for(" for 1ms\r\n") && pty.wait_settings(in_key_mode)) << pty.error();
    ASSERT_TRUE(pty.write("\x1bOS") && pty.wait_for("from address ? 0x") && pty.wait_settings(in_line_mode))
        << pty.error();
    ASSERT_TRUE(pty.write("1000\r") && pty.wait_for("to   address ? 0x") && pty.write("17FF\r")) << pty.error();
    ASSERT_TRUE(pty.wait_for("Checksum OK!", kTransferMs) && pty.wait_for("Enter choice or new filename: "))
        << pty.error();
    ASSERT_TRUE(pty.write("BIG.BIN\r")) << pty.error();
    // Refused at the commit: the dialog asks for another name, and is cancelled.
    ASSERT_TRUE(pty.wait_for("Creating file ...\r\n*** 'BIG.BIN' can't be opened for write.\r\nFile too large.\r\n"
                             "Enter choice or new filename: ") &&
                pty.wait_settings(in_line_mode) && pty.write("0\r") && pty.wait_for("F3/F4 command cancelled."))
        << pty.error();
    ASSERT_TRUE(pty.wait_settings(in_key_mode) && pty.write("z") && pty.wait_for("Z")) << pty.error();
    ASSERT_TRUE(pty.write("\x03"));
    const int status = pty.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(same_settings(pty.settings(), before));
    EXPECT_EQ(TempDir::read("BIG.BIN"), "old contents\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

}  // namespace

namespace {

// Every signal whose default action ends a program, terminating it or
// dumping its core (signal(7)), but SIGKILL, which nothing can catch.
struct Ending {
    std::string name;
    int sig;
};

std::vector<Ending> ending_signals()
{
    std::vector<Ending> all = {
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},     {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1}, {"SIGSEGV", SIGSEGV},     {"SIGUSR2", SIGUSR2},     {"SIGPIPE", SIGPIPE},
        {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},     {"SIGSTKFLT", SIGSTKFLT}, {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ}, {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},
        {"SIGPWR", SIGPWR},   {"SIGSYS", SIGSYS},
    };
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        all.push_back({"SIGRTMIN+" + std::to_string(sig - SIGRTMIN), sig});
    return all;
}

// The signals also sent in the dialog and in a download: a crash, one of
// the others and a real-time one.
bool also_elsewhere(int sig) { return sig == SIGSEGV || sig == SIGPWR || sig == SIGRTMAX; }

// What the signal's default action does to a child that meets it.
bool ends_a_program(int sig)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        raise(sig);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// The table below leaves out no signal that ends a program: checked
// against the kernel, from 1 to SIGRTMAX but for the two the C library
// keeps for itself below SIGRTMIN.
TEST(EndingSignals, TheTableHoldsEverySignalThatEndsAProgram)
{
    std::vector<bool> listed(SIGRTMAX + 1, false);
    for (const Ending& e : ending_signals())
        listed[e.sig] = true;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (sig == SIGKILL || (sig > SIGSYS && sig < SIGRTMIN))
            continue;
        EXPECT_EQ(ends_a_program(sig), listed[sig]) << "signal " << sig;
    }
}

// One row a signal and a place; every program is started first, so that
// their calibrations run side by side.
struct Row {
    Row(Ending e, Place p) : ending(std::move(e)), place(p)
    {
        // Not quite the usual settings, so that the dialog's line mode
        // differs from them too.
        termios t = pty.settings();
        t.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
        pty.set_settings(t);
        before = pty.settings();
    }
    Ending ending;
    Place place;
    PtySession pty;
    termios before{};
};

std::vector<std::unique_ptr<Row>> every_ending_signal_in_place()
{
    std::vector<std::unique_ptr<Row>> rows;
    for (const Ending& e : ending_signals())
        for (Place place : {Place::Keys, Place::Dialog, Place::Download})
            if (place == Place::Keys || also_elsewhere(e.sig))
                rows.push_back(std::make_unique<Row>(e, place));
    return rows;
}

// A sanitizer's runtime takes the crash signals before the program: the
// programs started while this lives leave them to the program.
class CrashSignalsToTheProgram {
public:
    CrashSignalsToTheProgram()
    {
        const char* was = std::getenv("ASAN_OPTIONS");
        if (was != nullptr)
            was_ = was;
        const std::string ours = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
        setenv("ASAN_OPTIONS", (was_.empty() ? ours : was_ + ":" + ours).c_str(), 1);
    }
    ~CrashSignalsToTheProgram()
    {
        if (was_.empty())
            unsetenv("ASAN_OPTIONS");
        else
            setenv("ASAN_OPTIONS", was_.c_str(), 1);
    }

private:
    std::string was_;
};

// Each signal leaves every flag and control character of the terminal as
// it was and ends the program by itself: for the crash signals this is
// their default action, core dump and all (the harness sets the core size
// limit to 0, so the status need not say that a core was dumped).
// SIGXFSZ is ignored: the program goes on, and Ctrl-C ends it.
TEST(EndingSignals, EachRestoresTheTerminalAndEndsTheProgramByItself)
{
    TempDir dir;
    TempDir::write("LONG.BAS", long_file());
    std::vector<std::unique_ptr<Row>> rows = every_ending_signal_in_place();
    {
        const CrashSignalsToTheProgram crash_signals;
        for (auto& row : rows)
            ASSERT_TRUE(row->pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path())) << row->pty.error();
    }
    for (auto& row : rows) {
        PtySession& pty = row->pty;
        const int sig = row->ending.sig;
        SCOPED_TRACE(row->ending.name + " " + testing::PrintToString(row->place));
        ASSERT_TRUE(reach(pty, row->place)) << pty.error();
        ASSERT_TRUE(pty.send_signal(sig));
        if (sig == SIGXFSZ) {
            EXPECT_TRUE(pty.write("z") && pty.wait_for("Z") && pty.write("\x03")) << pty.error();
        }
        const int status = pty.wait_exit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (sig == SIGXFSZ ? SIGINT : sig))
            << pty.error() << " status " << status;
        EXPECT_TRUE(same_settings(pty.settings(), row->before));
    }
}

}  // namespace

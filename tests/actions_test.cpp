// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's actions on the simulated device, in virtual time: start-up
// as the program does it, then the actions, with the batch keyboard.
#include "cli/actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/transfer_estimate.h"
#include "hold_time.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/script_notes.h"
#include "terminal/start_up.h"
#include "terminal/upload.h"

namespace {

// The simulated port, lost once it has made `lose_at` accesses, or once
// `reads_left` more reads have been made (only a block's reception reads
// the port after start-up).
class LosingPort : public SimPort {
public:
    using SimPort::SimPort;
    std::int64_t lose_at = -1;
    std::int64_t reads_left = -1;
    std::uint8_t in(Reg reg) override
    {
        if (reads_left > 0)
            --reads_left;
        return SimPort::in(reg);
    }
    Error failure() const override
    {
        const bool lost = (lose_at >= 0 && accesses() >= lose_at) || reads_left == 0;
        return lost ? Error(EIO, "the cable came off") : Error();
    }
};

struct BatchSim {
    VirtualClock clock;
    LosingPort port{&clock};
    BatchInput keys;
    CapturedStream out;
    CapturedStream err;
    SimPortTable ports{port, clock, err.file()};
    Session s{
        .port = {nullptr, clock},
        .con = {out.file(), err.file(), keys, keys},
    };
    Options opt;

    // Parses the arguments and starts up; false on a usage error or a port
    // that cannot be chosen.
    bool start(std::vector<const char*> args)
    {
        args.insert(args.begin(), "lpterm-sim");
        std::string error;
        if (!parse_command_line(static_cast<int>(args.size()), args.data(), opt, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        configure_session(s, opt);
        const std::vector<const char*> given = port_arguments(static_cast<int>(args.size()), args.data(), opt);
        return start_reported(s, ports.table(), static_cast<int>(given.size()), given.data());
    }
    int act(bool announce = false)
    {
        port.device().clear_record();
        ActionRun run{s, keys, announce};
        return run_actions(run, opt.actions);
    }
    int run(std::vector<const char*> args, bool announce = false) { return start(args) ? act(announce) : EXIT_PORT; }
    SimDevice& device() { return port.device(); }
};

std::unique_ptr<BatchSim> make_batch() { return std::make_unique<BatchSim>(); }

const std::string kScript = "U $3$2 $5$4\n";
// What follows "No upload possible without ..." for an action.
const std::string kScriptHint = "The script asks the device for the range; for the simulated device it is the line "
                                "'U $3$2 $5$4' (first and last address). --upload-script=FILE names another.\n";

// ---- --send ------------------------------------------------------------------

TEST(SendAction, TypesTheFileExactlyAsF3WithThatName)
{
    TempDir dir;
    TempDir::write("A.BAS", "10 PRINT\r\n20 END\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"--send=A.BAS"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "10 PRINT\r20 END\r");
    EXPECT_NE(batch->out.text().find("\n10 PRINT\n20 END\n\nDownload done.\n\n"), std::string::npos);
    EXPECT_EQ(batch->err.text(), "");

    auto f3 = make_sim();
    f3->ready();
    waits_of(f3->s).sleep_margin_ns = waits_of(batch->s).sleep_margin_ns;  // holds that sleep, as after start-up
    f3->keys.press(scan::F3);
    f3->keys.line("A.BAS");
    run_main_loop(f3->s);
    const auto& a = batch->device().keys();
    const auto& b = f3->device().keys();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].code, b[i].code) << i;
        EXPECT_EQ(a[i].strobe, b[i].strobe) << i;
        EXPECT_EQ(a[i].hold, b[i].hold) << i;  // the BAS carriage-return hold included
    }
}

TEST(SendAction, FastModeCarriesOverIntoTheNextFileAndIntoKeys)
{
    TempDir dir;
    TempDir::write("F.TUR", "T0123456789AB\n");
    TempDir::write("G.TUR", "CD\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-s", "F.TUR", "-s", "G.TUR", "-k", "E"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "0123456789AB\rCD\rE");
    const auto& keys = batch->device().keys();
    EXPECT_TRUE(held_for(keys[0].strobe_ns, 1'000'000));  // still counting down
    for (std::size_t i = 9; i < keys.size(); ++i)         // fast from the tenth character on
        EXPECT_EQ(keys[i].strobe, 10) << i;
}

// Fast mode is the TUR files' and the keys': a file of another kind, the
// upload script among them, starts at the normal pace, and so do the keys
// after it. The script's T is a character.
TEST(SendAction, AFileOfAnotherKindStartsAtTheNormalPace)
{
    TempDir dir;
    TempDir::write("F.TUR", "T0123456789AB\n");
    TempDir::write("A.APL", "2000\n");
    TempDir::write("T.APL", "T\nU $3$2 $5$4\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"--upload-script=T.APL", "-s", "F.TUR", "-s", "A.APL", "-k", "E", "-s", "F.TUR", "-u",
                          "2000:2000:M.BIN", "-k", "E"}),
              EXIT_DONE);
    const std::string typed = "0123456789AB\r2000\rE\r0123456789AB\rT\rU 2000 2000\rE";
    EXPECT_EQ(batch->device().typed(), typed);
    const auto& keys = batch->device().keys();
    ASSERT_EQ(keys.size(), typed.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool fast = (i >= 9 && i < 13) || (i >= 29 && i < 33);  // from each TUR file's tenth character on
        if (fast)
            EXPECT_EQ(keys[i].strobe, 10) << i;
        else
            EXPECT_TRUE(held_for(keys[i].strobe_ns, 1'000'000)) << i;
    }
}

TEST(SendAction, UserVariablesOfAnUploadReachALaterAplFile)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("V.APL", "$3$2\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "1234:1240:M.BIN", "-s", "V.APL"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "U 1234 1240\r1234\r");
}

// ---- --keys ------------------------------------------------------------------

TEST(KeysAction, GoAsKeysFromTheKeyboard)
{
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"--keys", "run\\r\\x1b"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "RUN\r\x1b");
    for (const KeyRecord& k : batch->device().keys())
        EXPECT_TRUE(held_for(k.hold_ns, 1'000'000)) << int(k.code);  // one period: keyboard timing, carriage return too
    EXPECT_NE(batch->out.text().find("RUN\n\x1b"), std::string::npos);
}

// ---- --upload ----------------------------------------------------------------

TEST(UploadAction, SavesTheRangeAsTheDialogWould)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("P.APL", "old\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"--upload=2001:2000:P.APL", "-u", "2000:2003:P.BIN"}), EXIT_DONE);
    EXPECT_EQ(TempDir::read("P.APL"), "2000\n: 20 21\n");  // reversed range swapped, old file replaced
    EXPECT_EQ(TempDir::read("P.BIN"), std::string("\x20\x21\x22\x23", 4));
    EXPECT_EQ(batch->device().typed(), "U 2000 2001\rU 2000 2003\r");
    const std::string out = batch->out.text();
    EXPECT_NE(out.find("\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n\nU 2000 2001\n\n 20 21 22"), std::string::npos);
    EXPECT_NE(out.find("\nUpload exit.\n258 bytes expected, 258 bytes received.\nChecksum OK!\n"
                       "Creating file ...\nDone.\n\n\n"),
              std::string::npos);
    EXPECT_EQ(batch->err.text(), "");
}

TEST(UploadAction, TypesTheScriptTheCommandLineNames)
{
    TempDir dir;
    TempDir::write("MY.APL", "U $3$2 $3$2\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"--upload-script=MY.APL", "-u", "2000:2001:P.APL"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "U 2000 2000\r");
}

struct FailureCase {
    const char* name;
    std::vector<const char*> args;
    int status;
    std::string err;  // what standard error ends with
    void (*fault)(BatchSim&);
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingAction : public testing::TestWithParam<FailureCase> {};

TEST_P(FailingAction, EndsTheRunWithItsStatus)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("HALF.APL", "U $3$2 $3$2\n");
    TempDir::write("V.APL", "2000\n: 20 21\n");
    mkdir("FOLDER", 0755);
    auto batch = make_batch();
    ASSERT_TRUE(batch->start(c.args));
    if (c.fault != nullptr)
        c.fault(*batch);
    Action never;  // never reached
    never.kind = ActionKind::Keys;
    never.keys = "Z";
    batch->opt.actions.push_back(never);
    EXPECT_EQ(batch->act(), c.status);
    const std::string err = batch->err.text();
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.err.size())), c.err) << err;
    EXPECT_EQ(batch->device().typed().find('Z'), std::string::npos);
    EXPECT_FALSE(TempDir::exists("P.APL"));
    if (c.status == EXIT_PORT) {
        EXPECT_NE(batch->out.text().find(
                      "*** Lost the printer port at 0x0378: the cable came off\nProgram terminated.\n"),
                  std::string::npos)
            << batch->out.text();
    }
}

const char* kNoFile = "*** Checksum error ***\nNo file generated.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingAction,
    testing::Values(
        FailureCase{"MissingFile",
                    {"-s", "NONE.BAS"},
                    EXIT_FILE,
                    "*** 'NONE.BAS' can't be opened for read: No such file or directory.\n",
                    nullptr},
        FailureCase{"Folder",
                    {"-s", "FOLDER"},
                    EXIT_FILE,
                    "*** 'FOLDER' can't be opened for read: Is a directory.\n",
                    nullptr},
        FailureCase{"ReadError", {"-s", "/proc/self/mem"}, EXIT_FILE, "*** Error reading '/proc/self/mem'.\n", nullptr},
        FailureCase{"NoAnswer",
                    {"-u", "2000:2010:P.APL"},
                    EXIT_UPLOAD,
                    std::string(kNoFile) + "*** Nothing came back: does 'UPLOAD.APL' end with a line end?\n",
                    [](BatchSim& b) { b.device().faults.stop_after_nibbles = 0; }},
        FailureCase{"BadCheck",
                    {"-u", "2000:2010:P.APL"},
                    EXIT_UPLOAD,
                    kNoFile,
                    [](BatchSim& b) { b.device().faults.flip_byte = 3; }},
        FailureCase{"ShortBlock",
                    {"--upload-script=HALF.APL", "-u", "2000:21FF:P.APL"},
                    EXIT_UPLOAD,
                    "*** Block too short: 514 bytes expected, 258 received ***\nNo file generated.\n",
                    nullptr},
        FailureCase{"NoScript", {"--upload-script=NONE.APL", "-u", "2000:2010:P.APL"}, EXIT_FILE, "", nullptr},
        FailureCase{"SaveRefused",
                    {"-u", "2000:2010:NODIR/P.APL"},
                    EXIT_FILE,
                    "*** 'NODIR/P.APL' can't be opened for write: No such file or directory.\n",
                    nullptr},
        FailureCase{"PortLost", {"-p", "1"}, EXIT_PORT, "", [](BatchSim& b) { b.port.lose_at = b.port.accesses(); }},
        FailureCase{"PortLostDuringASend",
                    {"-s", UPLOAD_SCRIPT},
                    EXIT_PORT,
                    "",
                    [](BatchSim& b) { b.port.lose_at = b.port.accesses() + 100; }},
        // In the middle of the block: the script typed, some nibbles in.
        FailureCase{"PortLostDuringAnUpload",
                    {"-u", "2000:2FFF:P.APL"},
                    EXIT_PORT,
                    "",
                    [](BatchSim& b) { b.port.reads_left = 5000; }},
        FailureCase{"PortLostDuringAVerify",
                    {"--verify", "V.APL"},
                    EXIT_PORT,
                    "",
                    [](BatchSim& b) { b.port.reads_left = 5000; }}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST(UploadAction, MissingScriptAndLostPortSayWhy)
{
    TempDir dir;
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "2000:2010:P.APL"}), EXIT_FILE);
    EXPECT_EQ(batch->err.text(), "No upload possible without 'UPLOAD.APL' (file not found)\n" + kScriptHint);
    EXPECT_NE(batch->out.text().find("F4 command terminated.\n"), std::string::npos);
    auto lost = make_batch();
    ASSERT_TRUE(lost->start({"-p", "2"}));
    lost->port.lose_at = lost->port.accesses();
    EXPECT_EQ(lost->act(), EXIT_PORT);
    EXPECT_NE(lost->out.text().find("*** Lost the printer port at 0x0378: the cable came off\nProgram terminated.\n"),
              std::string::npos);
}

// Every file the actions read is there and readable before the port is
// started, unless an earlier upload of the run writes it; nothing is read.
struct NeededCase {
    const char* name;
    std::vector<const char*> args;
    std::vector<const char*> files;  // made with an image in them
    int status;
    std::string err;
};

void PrintTo(const NeededCase& c, std::ostream* os) { *os << c.name; }

class NeededFiles : public testing::TestWithParam<NeededCase> {};

TEST_P(NeededFiles, AreCheckedBeforeThePortStarts)
{
    const NeededCase& c = GetParam();
    TempDir dir;
    mkdir("DIR.hex", 0755);
    symlink(".", "HERE");
    for (const char* f : c.files)
        TempDir::write(f, ":0120000001DE\n:00000001FF\n");
    auto batch = make_batch();
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "lpterm-sim");
    std::string error;
    ASSERT_TRUE(parse_command_line(static_cast<int>(args.size()), args.data(), batch->opt, error)) << error;
    configure_session(batch->s, batch->opt);
    EXPECT_EQ(check_needed_files(batch->s, batch->opt.actions), c.status);
    EXPECT_EQ(batch->err.text(), c.err);
    EXPECT_EQ(batch->out.text(), "");
    EXPECT_EQ(batch->port.accesses(), 0);
}

const std::string kNoScript = "No upload possible without 'UPLOAD.APL' (file not found)\n" + kScriptHint;

INSTANTIATE_TEST_SUITE_P(
    Cases, NeededFiles,
    testing::Values(
        NeededCase{"AllThere",
                   {"--load", "P.hex", "--verify", "P.hex", "-s", "P.hex"},
                   {"P.hex", "UPLOAD.APL"},
                   EXIT_DONE,
                   ""},
        NeededCase{"LoadThenVerifyWithoutTheScript",
                   {"-q", "--load", "P.hex", "--verify", "P.hex"},
                   {"P.hex"},
                   EXIT_FILE,
                   kNoScript},
        NeededCase{"UploadWithoutTheScript", {"-k", "A", "-u", "2000:2001:B.APL"}, {}, EXIT_FILE, kNoScript},
        NeededCase{"NamedScriptMissing",
                   {"--upload-script=S.APL", "--verify", "P.hex"},
                   {"P.hex", "UPLOAD.APL"},
                   EXIT_FILE,
                   "No upload possible without 'S.APL' (file not found)\n" + kScriptHint},
        NeededCase{"SendAfterKeys",
                   {"-k", "A", "-s", "NONE.BAS"},
                   {},
                   EXIT_FILE,
                   "*** 'NONE.BAS' can't be opened for read: No such file or directory.\n"},
        NeededCase{"LoadAFolder",
                   {"--load", "DIR.hex"},
                   {},
                   EXIT_FILE,
                   "*** 'DIR.hex' can't be opened for read: Is a directory.\n"},
        NeededCase{"TheFirstMissingFileCounts",
                   {"--verify", "A.hex", "-s", "B.hex"},
                   {},
                   EXIT_FILE,
                   "*** 'A.hex' can't be opened for read: No such file or directory.\n"},
        NeededCase{"WrittenByAnEarlierUpload",
                   {"-u", "2000:2001:./B.APL", "--verify", "B.APL", "-s", "B.APL"},
                   {"UPLOAD.APL"},
                   EXIT_DONE,
                   ""},
        // The same file however it is spelled; another file of the same name is another.
        NeededCase{"WrittenByAnEarlierUploadThroughALink",
                   {"-u", "2000:2001:HERE/B.APL", "--verify", "B.APL", "-s", "./HERE/HERE/B.APL"},
                   {"UPLOAD.APL"},
                   EXIT_DONE,
                   ""},
        NeededCase{"WrittenInAnotherFolder",
                   {"-u", "2000:2001:DIR.hex/B.APL", "--verify", "B.APL"},
                   {"UPLOAD.APL"},
                   EXIT_FILE,
                   "*** 'B.APL' can't be opened for read: No such file or directory.\n"},
        NeededCase{"ReadBeforeTheUploadWritesIt",
                   {"-s", "B.APL", "-u", "2000:2001:B.APL"},
                   {"UPLOAD.APL"},
                   EXIT_FILE,
                   "*** 'B.APL' can't be opened for read: No such file or directory.\n"},
        NeededCase{"AScriptAnEarlierUploadWrites",
                   {"--upload-script=S.APL", "-u", "0:0:S.APL", "--verify", "P.hex"},
                   {"P.hex"},
                   EXIT_FILE,
                   "No upload possible without 'S.APL' (file not found)\n" + kScriptHint}),
    [](const testing::TestParamInfo<NeededCase>& i) { return std::string(i.param.name); });

// The save name is checked before anything is typed: a name that cannot be
// written fails at once, with its reason.
struct UnwritableCase {
    const char* name;
    const char* file;
    const char* reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class UploadNameRefused : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UploadNameRefused, BeforeTheTransfer)
{
    const UnwritableCase& c = GetParam();
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("RO.APL", "old", 0444);
    mkdir("FOLDER", 0755);
    auto batch = make_batch();
    const std::string arg = std::string("2000:2010:") + c.file;
    EXPECT_EQ(batch->run({"-u", arg.c_str()}), EXIT_FILE);
    EXPECT_EQ(batch->err.text(), std::string("*** '") + c.file + "' can't be opened for write: " + c.reason + ".\n");
    EXPECT_EQ(batch->device().typed(), "");
    EXPECT_EQ(batch->out.text().find("UPLOAD PROCEDURE"), std::string::npos);
    EXPECT_EQ(TempDir::read("RO.APL"), "old");
}

INSTANTIATE_TEST_SUITE_P(Names, UploadNameRefused,
                         testing::Values(UnwritableCase{"Device", "/dev/full", "Not a regular file"},
                                         UnwritableCase{"Folder", "FOLDER", "Is a directory"},
                                         UnwritableCase{"TrailingSlash", "P.APL/", "Is a directory"},
                                         UnwritableCase{"ReadOnlyFile", "RO.APL", "Permission denied"},
                                         UnwritableCase{"MissingFolder", "NODIR/P.APL", "No such file or directory"}),
                         [](const testing::TestParamInfo<UnwritableCase>& i) { return std::string(i.param.name); });

// A transfer that fails after the save was begun leaves the folder as it
// was: no new file, no temporary file, the old file unchanged.
TEST(UploadAction, FailedTransferLeavesTheFolderAsItWas)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("OLD.APL", "old");
    for (const char* name : {"2000:2010:NEW.APL", "2000:2010:OLD.APL"}) {
        auto batch = make_batch();
        ASSERT_TRUE(batch->start({"-u", name}));
        batch->device().faults.flip_byte = 3;
        EXPECT_EQ(batch->act(), EXIT_UPLOAD);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"OLD.APL", UPLOAD_SCRIPT})) << name;
        EXPECT_EQ(TempDir::read("OLD.APL"), "old");
    }
}

// What a later --verify builds on: the block in s.rx, nothing saved.
TEST(FetchRange, LeavesTheCheckedBlockInTheSession)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    auto batch = make_batch();
    ASSERT_TRUE(batch->start({"-q"}));
    EXPECT_EQ(fetch_range(batch->s, 0x30FF, 0x3010), Fetch::Ok);
    EXPECT_EQ(batch->s.upload.range_from, 0x3010);
    EXPECT_EQ(batch->s.upload.range_to, 0x30FF);
    EXPECT_EQ(batch->s.rx.rx_count, 0xF0 + 2);
    EXPECT_EQ(batch->s.rx.rx_buf[0], 0x30 ^ 0x10);
    EXPECT_FALSE(batch->s.loop.upload_pending);
    EXPECT_EQ(batch->s.loop.in_file, nullptr);
    EXPECT_TRUE(batch->s.upload.ask_save);  // F4 still asks for the name
    batch->device().faults.flip_byte = 0;
    EXPECT_EQ(fetch_range(batch->s, 0x3010, 0x3010), Fetch::BadCheck);
    EXPECT_EQ(fetch_status(Fetch::BadCheck), EXIT_UPLOAD);
    batch->s.upload.script = "NONE.APL";
    EXPECT_EQ(fetch_range(batch->s, 0x3010, 0x3010), Fetch::NoScript);
    EXPECT_EQ(fetch_status(Fetch::NoScript), EXIT_FILE);
}

// ---- --pulse, --wait ---------------------------------------------------------

TEST(PulseAndWait, PulseAsF1AndF2WaitSendsNothing)
{
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-p", "2", "-w", "1500", "-p", "1"}), EXIT_DONE);
    std::vector<std::pair<int, std::int64_t>> active;
    for (const CtrlRun& r : batch->device().ctrl_runs())
        if (r.value != kCtrlIdle)
            active.emplace_back(r.value, r.ns);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].first, kCtrlF2);
    EXPECT_EQ(active[1].first, kCtrlF1);
    for (const auto& [value, ns] : active)
        EXPECT_TRUE(held_for(ns, 40 * nominal_at_1001(1001))) << value;
    EXPECT_TRUE(batch->device().keys().empty());
    EXPECT_GE(batch->clock.now_us(), 1'500'000);  // slept on the virtual clock
}

// ---- --busy-wait --------------------------------------------------------------

TEST(BusyWait, EveryWaitIsCounted)
{
    TempDir dir;
    TempDir::write("A.BAS", "10 END\n");
    for (const bool busy : {true, false}) {
        auto batch = make_batch();
        std::vector<const char*> args = {"-s", "A.BAS"};
        if (busy)
            args.insert(args.begin(), "--busy-wait");
        EXPECT_EQ(batch->run(args), EXIT_DONE);
        EXPECT_EQ(waits_of(batch->s).sleep_margin_ns == 0, busy);
        EXPECT_EQ(batch->device().typed(), "10 END\r");
        for (const KeyRecord& k : batch->device().keys())
            EXPECT_EQ(k.strobe == 1001, busy) << k.strobe;  // counted, or ended on the clock
    }
}

// A download's record on the device, with and without sleeping holds, as
// the device tells lengths apart (to 10 us): the same codes, strobes and
// holds. At dly 1000 a microsecond an access, the count and the clock agree.
TEST(BusyWait, TheDeviceSeesTheSameDownload)
{
    TempDir dir;
    TempDir::write("A.BAS", "10 PRINT \"HI\"\r\n20 END\n");
    std::vector<std::vector<std::int64_t>> records;
    for (const std::int64_t margin : {0, 20'000}) {
        auto sim = make_sim();
        sim->ready(1000);
        waits_of(sim->s).sleep_margin_ns = margin;
        sim->keys.press(scan::F3);
        sim->keys.line("A.BAS");
        run_main_loop(sim->s);
        sim->lines.drive_data(0);  // ends the last hold
        std::vector<std::int64_t> record;
        for (const KeyRecord& k : sim->device().keys())
            record.insert(record.end(), {k.code, (k.strobe_ns + 5000) / 10'000, (k.hold_ns + 5000) / 10'000});
        records.push_back(record);
    }
    EXPECT_EQ(records[0].size(), 3u * 21);
    EXPECT_EQ(records[0], records[1]);
}

// ---- --quiet and the announcement --------------------------------------------

TEST(Quiet, NoEchoAndNoBlockButEveryMessage)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("A.BAS", "10 PRINT\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "-s", "A.BAS", "-k", "RUN\\r", "-u", "2000:2001:P.APL"}), EXIT_DONE);
    EXPECT_EQ(batch->device().typed(), "10 PRINT\rRUN\rU 2000 2001\r");
    const std::string out = batch->out.text();
    const std::string actions = out.substr(out.find("dly = 1001 for 1ms\n") + 19);
    EXPECT_EQ(actions, "\n\nDownload done.\n\n"
                       "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n\n"
                       "\nUpload exit.\n258 bytes expected, 258 bytes received.\nChecksum OK!\n"
                       "Creating file ...\nDone.\n\n\n");
}

TEST(Announce, SaysWhatComesAndHowLong)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("A.BAS", "10 PRINT\n20 END\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-s", "A.BAS", "-u", "2001:2000:P.APL"}, true), EXIT_DONE);
    // 14 characters of 1 + 18 periods, two BAS carriage returns of 1 + 391.
    EXPECT_EQ(batch->err.text(),
              "Sending A.BAS: 16 bytes, 2 lines, about 1.0 s\n"
              "Uploading 0x2000-0x2001 into P.APL: UPLOAD.APL (1 line), then 256 bytes of memory back, "
              "about 0.6 s\n");
    auto silent = make_batch();
    EXPECT_EQ(silent->run({"-s", "A.BAS"}, false), EXIT_DONE);
    EXPECT_EQ(silent->err.text(), "");
}

// ---- the simulated device follows the chosen port ----------------------------

TEST(SimulatedDevice, AnswersAtThePortGiven)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"278", "-u", "2000:2001:P.APL"}), EXIT_DONE);
    EXPECT_EQ(batch->port.base(), 0x278);
    EXPECT_EQ(TempDir::read("P.APL"), "2000\n: 20 21\n");
    EXPECT_EQ(batch->out.text().rfind("Using printer port at 0x0278\ndly = 1001 for 1ms\n", 0), 0u);
}

}  // namespace

namespace {

// The announced cost is the time the send really takes (on the virtual
// clock, a few microseconds of clock readings a character more), and its
// lines the carriage returns the device receives.
// ---- what a status promises --------------------------------------------------

struct LengthCase {
    const char* name;
    std::string script;
    const char* range;
    std::string err;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class BlockLength : public testing::TestWithParam<LengthCase> {};

// A script that asks for another range than the one given: the block checks
// out, but it is not the memory the file would be labelled with.
TEST_P(BlockLength, OfAnotherLengthIsNeverSaved)
{
    const LengthCase& c = GetParam();
    TempDir dir;
    TempDir::write("SWAP.APL", c.script);
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "--upload-script=SWAP.APL", "-u", c.range}), EXIT_UPLOAD);
    EXPECT_NE(batch->out.text().find("Checksum OK!\n"), std::string::npos) << batch->out.text();
    EXPECT_EQ(batch->err.text(), c.err);
    EXPECT_FALSE(TempDir::exists("SW.APL"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockLength,
    testing::Values(LengthCase{"SwappedBytes", "U $2$3 $4$5\n", "2004:2033:SW.APL",
                               "*** Block too long: 254 bytes expected, 12258 received ***\nNo file generated.\n"},
                    LengthCase{"FixedRange", "U 1000 1001\n", "2004:2033:SW.APL",
                               "*** Block too long: 254 bytes expected, 258 received ***\nNo file generated.\n"},
                    LengthCase{"FixedRangeTooShort", "U 1000 1001\n", "2004:2233:SW.APL",
                               "*** Block too short: 766 bytes expected, 258 received ***\nNo file generated.\n"}),
    [](const testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

// F4 refuses the same block after the counts and the check, before the save
// dialog.
TEST(BlockLength, F4RefusesItToo)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U 1000 1001\n");
    auto sim = make_sim();
    sim->ready();
    sim->s.quiet = true;
    sim->keys.press(scan::F4);
    sim->keys.line("2004");
    sim->keys.line("2033");
    run_main_loop(sim->s);
    EXPECT_NE(sim->out.text().find("254 bytes expected, 258 bytes received.\nChecksum OK!\n"), std::string::npos)
        << sim->out.text();
    EXPECT_EQ(sim->out.text().find("Upload options"), std::string::npos);
    EXPECT_EQ(sim->err.text(), "*** Block too long: 254 bytes expected, 258 received ***\nNo file generated.\n");
    EXPECT_FALSE(TempDir::exists("SW.APL"));
}

// Received against expected, whatever range the script asks for: only an
// equal count is a good upload.
TEST(BlockLength, OnlyTheExpectedCountIsGood)
{
    TempDir dir;
    for (const char* script : {"U 2000 2000\n", "U 2000 20FF\n", "U 2000 2100\n", "U 1FFF 2000\n", "U 2080 20FF\n"}) {
        TempDir::write(UPLOAD_SCRIPT, script);
        for (const auto& [first, last] : {std::pair{0x2000, 0x2000}, {0x2000, 0x20FF}, {0x2000, 0x2100}}) {
            auto batch = make_batch();
            ASSERT_TRUE(batch->start({"-q"}));
            const Fetch got =
                fetch_range(batch->s, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last));
            const unsigned expected = batch->s.upload.expected_bytes;
            const unsigned received = batch->s.rx.rx_count;
            const Fetch want = received == expected ? Fetch::Ok : received < expected ? Fetch::Short : Fetch::Long;
            EXPECT_EQ(got, want) << script << " " << first << ":" << last;
        }
    }
}

TEST(SendAction, AByteZeroEndsTheFileAndFailsTheSend)
{
    TempDir dir;
    TempDir::write("NUL.APL", std::string("2004\n: 11 22\n\0\n2010\n: 33\n", 26));
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "-s", "NUL.APL", "-k", "A"}), EXIT_USAGE);
    EXPECT_EQ(batch->device().typed(), "2004\r: 11 22\r");
    EXPECT_EQ(batch->err.text(), "*** 'NUL.APL' holds a byte 0 at offset 13: the download ended there.\n");

    auto zero = make_batch();
    EXPECT_EQ(zero->run({"-q", "--send", "/dev/zero"}), EXIT_USAGE);
    EXPECT_EQ(zero->device().typed(), "");
    EXPECT_EQ(zero->err.text(), "*** '/dev/zero' holds a byte 0 at offset 0: the download ended there.\n");

    // F3 says it after its own line.
    auto f3 = make_sim();
    f3->ready();
    f3->keys.press(scan::F3);
    f3->keys.line("NUL.APL");
    run_main_loop(f3->s);
    EXPECT_NE(f3->out.text().find("\nDownload done.\n\n"), std::string::npos);
    EXPECT_EQ(f3->err.text(), "*** 'NUL.APL' holds a byte 0 at offset 13: the download ended there.\n");
}

TEST(SendAction, AnIllegalReferenceKeepsItsMessageAndFailsTheSend)
{
    TempDir dir;
    TempDir::write("G.APL", "2004\n: $G 01\n");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "-s", "G.APL", "-k", "A"}), EXIT_USAGE);
    EXPECT_EQ(batch->device().typed(), "2004\r: EE 01\r");
    EXPECT_EQ(batch->err.text(), "\n*** ERROR: $G: illegal variable index, $EE used.\n");
}

// A last line without a line end is ended, so that the next typed line is
// not joined to it.
TEST(SendAction, AnUnfinishedLastLineIsEndedBeforeTheNextScript)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    TempDir::write("NOEOL.APL", "2004\n: 4C 50");
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "-s", "NOEOL.APL", "--verify", "NOEOL.APL"}), EXIT_DONE) << batch->out.text();
    EXPECT_EQ(batch->device().typed(), "2004\r: 4C 50\rU 2004 2005\r");
    EXPECT_EQ(batch->err.text(), "Note: 'NOEOL.APL' ends without a line end; a carriage return was typed after it.\n");

    // Keys without a carriage return: one is typed before the script, and
    // before every other file the command line types, and said.
    for (const char* keys : {"RUN", "RUN\\r"}) {
        auto k = make_batch();
        EXPECT_EQ(k->run({"-q", "-k", keys, "-u", "2000:2000:K.BIN"}), EXIT_DONE);
        EXPECT_EQ(k->device().typed(), "RUN\rU 2000 2000\r") << keys;
        const bool open = std::string(keys) == "RUN";
        EXPECT_EQ(k->err.text(), open ? "Note: the line typed before 'UPLOAD.APL' had no line end; a carriage return "
                                        "was typed first.\n"
                                      : "")
            << keys;
    }
    TempDir::write("P.APL", "2004\n: 24 25\n");  // as the fresh device holds them
    struct After {
        std::vector<const char*> action;
        std::string typed;
    };
    for (const After& a :
         {After{{"-s", "P.APL"}, "RUN\r2004\r: 24 25\r"}, After{{"--load", "P.APL"}, "RUN\r2004\r: 24 25\r"},
          After{{"--verify", "P.APL"}, "RUN\rU 2004 2005\r"}}) {
        auto k = make_batch();
        std::vector<const char*> args{"-q", "-k", "RUN"};
        args.insert(args.end(), a.action.begin(), a.action.end());
        EXPECT_EQ(k->run(args), EXIT_DONE) << a.action[0];
        EXPECT_EQ(k->device().typed(), a.typed) << a.action[0];
        const std::string name = std::string(a.action[0]) == "--verify" ? UPLOAD_SCRIPT : "P.APL";
        EXPECT_EQ(k->err.text().find("Note: the line typed before '" + name +
                                     "' had no line end; a carriage return was typed first.\n"),
                  0u)
            << k->err.text();
    }
}

// Each part of a path is limited, not the whole: every action takes the
// same names.
TEST(Names, EveryActionTakesALongPathOfShortParts)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    std::string path;
    for (int i = 0; i < 3; ++i) {
        path += std::string(100, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    const std::string file = path + "P.APL";  // 303 bytes
    const std::string upload = "2000:2001:" + file;
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-q", "-u", upload.c_str(), "-s", file.c_str(), "--verify", file.c_str()}), EXIT_DONE)
        << batch->err.text();
    EXPECT_EQ(TempDir::read(file), "2000\n: 20 21\n");
}

TEST(Announce, CostIsTheWritesOfTheSend)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"A.TXT", "ab\r\r\ncd\n"},
                                                                    {"B.APL", "U $1$g\n$"},
                                                                    {"C.BAS", "10 END\n"},
                                                                    {"D.TUR", "T0123456789abcdefX12\nT9876543210\n"},
                                                                    {"E.TXT", std::string("x\0y", 3)}};
    for (const auto& [name, content] : files) {
        TempDir dir;
        TempDir::write(name, content);
        auto batch = make_batch();
        ASSERT_TRUE(batch->start({"-s", name.c_str()}));
        std::FILE* f = std::fopen(name.c_str(), "rb");
        const FeedCost cost = feed_cost(f, classify(name), 0, true);
        std::fclose(f);
        const std::int64_t before = batch->clock.now_us();
        // B holds "$" references that name no variable, E a byte 0.
        EXPECT_EQ(batch->act(), name[0] == 'B' || name[0] == 'E' ? EXIT_USAGE : EXIT_DONE) << name;
        const std::int64_t took = batch->clock.now_us() - before;
        const std::int64_t announced = cost.time.count() / 1000;
        EXPECT_GE(took, announced) << name;
        EXPECT_LE(took, announced + announced / 100) << name;
        const std::string typed = batch->device().typed();
        EXPECT_EQ(cost.lines, static_cast<std::uint64_t>(std::count(typed.begin(), typed.end(), '\r'))) << name;
    }
}

}  // namespace

// ---- names in the actions' messages ------------------------------------------

namespace {

const std::string kHostile = "N\x1b]0;X\a.APL";  // would retitle the window

struct NamedMessage {
    const char* what;
    std::vector<std::string> args;  // "@" stands for the hostile name
    void (*files)();
    std::string err;  // what standard error holds, "@" for the name as shown
};

void PrintTo(const NamedMessage& c, std::ostream* os) { *os << c.what; }

std::string with_name(const std::string& text, const std::string& name)
{
    std::string out;
    for (const char c : text)
        out += c == '@' ? name : std::string(1, c);
    return out;
}

void hostile_image() { TempDir::write(kHostile, "2000\n: 20 21\n"); }
void script_others_may_change()
{
    TempDir::write(kHostile, kScript);
    chmod(kHostile.c_str(), 0666);
}
void script_a_folder() { mkdir("S.APL", 0755); }

class NameInAMessage : public testing::TestWithParam<NamedMessage> {};

// On a terminal the name shows as the menu shows it; elsewhere as it is.
TEST_P(NameInAMessage, ShownByTheStreamsStyle)
{
    const NamedMessage& c = GetParam();
    for (const TextStyle style : {TextStyle::caret, TextStyle::raw}) {
        SCOPED_TRACE(style == TextStyle::raw ? "raw" : "caret");
        TempDir dir;
        TempDir::write(UPLOAD_SCRIPT, kScript);
        if (c.files != nullptr)
            c.files();
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(with_name(a, kHostile));
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        auto batch = make_batch();
        batch->s.con.err_style = style;
        batch->run(argv, true);
        const std::string name = style == TextStyle::raw ? kHostile : "N?]0;X?.APL";
        EXPECT_NE(batch->err.text().find(with_name(c.err, name)), std::string::npos) << batch->err.text();
        if (style != TextStyle::raw) {
            EXPECT_EQ(batch->err.text().find('\x1b'), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, NameInAMessage,
    testing::Values(NamedMessage{"sending", {"-s", "@"}, hostile_image, "Sending @: 13 bytes, 2 lines, "},
                    NamedMessage{"cannot_send",
                                 {"-s", "@"},
                                 nullptr,
                                 "*** '@' can't be opened for read: No such file or directory.\n"},
                    NamedMessage{"uploading",
                                 {"-u", "2000:2001:@"},
                                 nullptr,
                                 "Uploading 0x2000-0x2001 into @: UPLOAD.APL (1 line)"},
                    NamedMessage{"cannot_save",
                                 {"-u", "2000:2001:nowhere/@"},
                                 nullptr,
                                 "*** 'nowhere/@' can't be opened for write: No such file or directory.\n"},
                    NamedMessage{"verifying", {"--verify=@"}, hostile_image, "Verifying @: 2 bytes in 1 block, "},
                    NamedMessage{"no_script",
                                 {"--upload-script=@", "-u", "2000:2001:P.APL"},
                                 nullptr,
                                 "No upload possible without '@' (file not found)\n"},
                    NamedMessage{"script_note",
                                 {"--upload-script=@", "-u", "2000:2001:P.APL"},
                                 script_others_may_change,
                                 "Note: @ can be changed by others\n"},
                    NamedMessage{"script_a_folder",
                                 {"--upload-script=S.APL", "-u", "2000:2001:P.APL"},
                                 script_a_folder,
                                 "No upload possible without 'S.APL' (is a directory)\n"}),
    [](const testing::TestParamInfo<NamedMessage>& i) { return std::string(i.param.what); });

// The real reason for a script that is there but cannot be read.
TEST(UploadAction, AnUnreadableScriptSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root reading";
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    chmod(UPLOAD_SCRIPT, 0);
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "2000:2001:P.APL"}), EXIT_FILE);
    EXPECT_EQ(batch->err.text(), "No upload possible without 'UPLOAD.APL' (permission denied)\n" + kScriptHint);
}

// A script another user put in a shared folder is not typed: the upload
// ends as for a script that cannot be opened, and says whose it is.
TEST(UploadAction, AnotherUsersScriptInASharedFolderIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    TempDir dir;
    ASSERT_EQ(chmod(".", 01777), 0);
    TempDir::write(UPLOAD_SCRIPT, "2000\n: DE AD BE EF\n" + std::string(kScript));
    ASSERT_EQ(chown(UPLOAD_SCRIPT, 65534, 65534), 0);
    // Refused before the port is started, so keys before it are not typed either.
    auto first = make_batch();
    std::vector<const char*> args = {"lpterm-sim", "-k", "AB", "-u", "2000:2001:P.APL"};
    std::string error;
    ASSERT_TRUE(parse_command_line(static_cast<int>(args.size()), args.data(), first->opt, error)) << error;
    configure_session(first->s, first->opt);
    EXPECT_EQ(check_needed_files(first->s, first->opt.actions), EXIT_FILE);
    EXPECT_NE(first->err.text().find("(it belongs to user "), std::string::npos) << first->err.text();
    EXPECT_EQ(first->port.accesses(), 0);
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "2000:2001:P.APL"}), EXIT_FILE);
    EXPECT_EQ(batch->err.text(), "No upload possible without 'UPLOAD.APL' (it belongs to user " + user_name(65534) +
                                     ", in a shared folder)\nAnother user may have put it there. Use a script of "
                                     "your own, in a folder of your own (--upload-script=FILE).\n");
    EXPECT_EQ(batch->device().typed(), "");
    EXPECT_FALSE(TempDir::exists("P.APL"));
    // The folder's owner may put it there.
    TempDir::write(UPLOAD_SCRIPT, kScript);
    ASSERT_EQ(chown(UPLOAD_SCRIPT, 0, 0), 0);
    auto again = make_batch();
    EXPECT_EQ(again->run({"-u", "2000:2001:P.APL"}), EXIT_DONE);
}

// Every upload (and every block of a verify) types the script again: its
// note is told once.
TEST(UploadAction, TheScriptsNoteIsToldOnce)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, kScript);
    chmod(UPLOAD_SCRIPT, 0666);
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "2000:2001:P.APL", "-u", "2000:2001:Q.APL"}), EXIT_DONE);
    EXPECT_EQ(batch->err.text(), "Note: UPLOAD.APL can be changed by others\n");
    EXPECT_EQ(batch->device().typed(), "U 2000 2001\rU 2000 2001\r");
}

// The dialog keeps its words, and sends the note to standard error too.
TEST(UploadDialog, NotesAScriptOthersMayChangeAndKeepsItsMissingScriptText)
{
    TempDir dir;
    auto missing = make_batch();
    ASSERT_TRUE(missing->start({}));
    upload_start(missing->s);
    EXPECT_EQ(missing->out.text().substr(missing->out.text().find("No upload")),
              "No upload possible without 'UPLOAD.APL' (file not found)\nF4 command terminated.\n\n");
    TempDir::write(UPLOAD_SCRIPT, kScript);
    chmod(UPLOAD_SCRIPT, 0646);
    auto shared = make_batch();
    ASSERT_TRUE(shared->start({}));
    upload_start(shared->s);  // the range is not given: the script is not typed
    EXPECT_EQ(shared->err.text(), "Note: UPLOAD.APL can be changed by others\n");
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's actions on the simulated device, in virtual time: start-up
// as the program does it, then the actions, with the batch keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/linux_dir_search.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "hold_time.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/actions.h"
#include "terminal/main_loop.h"
#include "terminal/start_up.h"
#include "terminal/transfer_estimate.h"
#include "terminal/upload.h"

namespace {

// The simulated port, lost once it has made `lose_at` accesses.
class LosingPort : public SimPort {
public:
    using SimPort::SimPort;
    std::int64_t lose_at = -1;
    const char* failure() const override
    {
        return lose_at >= 0 && accesses() >= lose_at ? "the cable came off" : nullptr;
    }
};

struct BatchSim {
    VirtualClock clock;
    LosingPort port{&clock};
    BatchInput keys;
    CapturedStream out;
    CapturedStream err;
    LinuxDirSearch dir;
    Session s{
        .port = {port, clock},
        .con = {out.file(), err.file(), keys, keys, dir},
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
        return start_up(s, static_cast<int>(given.size()), given.data());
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
    f3->s.port.sleep_margin_ns = batch->s.port.sleep_margin_ns;  // holds that sleep, as after start-up
    f3->keys.press(SCAN_F3);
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
    for (std::size_t i = 9; i < keys.size(); ++i)  // fast from the tenth character on
        EXPECT_EQ(keys[i].strobe, 10) << i;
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
}

const char* kNoFile = "*** Checksum error ***\nNo file generated.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingAction,
    testing::Values(
        FailureCase{"MissingFile", {"-s", "NONE.BAS"}, EXIT_FILE, "*** 'NONE.BAS' can't be opened for read.\n",
                    nullptr},
        FailureCase{"Folder", {"-s", "FOLDER"}, EXIT_FILE, "*** 'FOLDER' can't be opened for read.\n", nullptr},
        FailureCase{"ReadError", {"-s", "/proc/self/mem"}, EXIT_FILE, "*** Error reading '/proc/self/mem'.\n",
                    nullptr},
        FailureCase{"NoAnswer", {"-u", "2000:2010:P.APL"}, EXIT_UPLOAD, kNoFile,
                    [](BatchSim& b) { b.device().faults.stop_after_nibbles = 0; }},
        FailureCase{"BadCheck", {"-u", "2000:2010:P.APL"}, EXIT_UPLOAD, kNoFile,
                    [](BatchSim& b) { b.device().faults.flip_byte = 3; }},
        FailureCase{"ShortBlock",
                    {"--upload-script=HALF.APL", "-u", "2000:21FF:P.APL"},
                    EXIT_UPLOAD,
                    "*** Block too short: 514 bytes needed, 258 received ***\nNo file generated.\n",
                    nullptr},
        FailureCase{"NoScript", {"--upload-script=NONE.APL", "-u", "2000:2010:P.APL"}, EXIT_FILE, "", nullptr},
        FailureCase{"SaveRefused", {"-u", "2000:2010:NODIR/P.APL"}, EXIT_FILE,
                    "*** 'NODIR/P.APL' can't be opened for write.\n", nullptr},
        FailureCase{"PortLost", {"-p", "1"}, EXIT_PORT, "",
                    [](BatchSim& b) { b.port.lose_at = b.port.accesses(); }},
        FailureCase{"PortLostDuringASend", {"-s", UPLOAD_SCRIPT}, EXIT_PORT, "",
                    [](BatchSim& b) { b.port.lose_at = b.port.accesses() + 100; }}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST(UploadAction, MissingScriptAndLostPortSayWhy)
{
    TempDir dir;
    auto batch = make_batch();
    EXPECT_EQ(batch->run({"-u", "2000:2010:P.APL"}), EXIT_FILE);
    EXPECT_NE(batch->out.text().find("No upload possible without 'UPLOAD.APL' (file not found)\n"),
              std::string::npos);
    auto lost = make_batch();
    ASSERT_TRUE(lost->start({"-p", "2"}));
    lost->port.lose_at = lost->port.accesses();
    EXPECT_EQ(lost->act(), EXIT_PORT);
    EXPECT_NE(lost->out.text().find("*** Lost the printer port at 0x0378: the cable came off\nProgram terminated.\n"),
              std::string::npos);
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
        if (r.value != CTRL_IDLE)
            active.emplace_back(r.value, r.ns);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].first, CTRL_F2);
    EXPECT_EQ(active[1].first, CTRL_F1);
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
        EXPECT_EQ(batch->s.port.sleep_margin_ns == 0, busy);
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
        sim->s.port.sleep_margin_ns = margin;
        sim->keys.press(SCAN_F3);
        sim->keys.line("A.BAS");
        run_main_loop(sim->s);
        out_data(sim->s.port, 0);  // ends the last hold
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
    EXPECT_EQ(actions,
              "\n\nDownload done.\n\n"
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
    EXPECT_EQ(batch->err.text(), "Sending A.BAS: 16 bytes, 2 lines, about 1.0 s\n"
                                 "Uploading 0x2000-0x2001 into P.APL: UPLOAD.APL (1 line), then 258 bytes back, "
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
TEST(Announce, CostIsTheWritesOfTheSend)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.TXT", "ab\r\r\ncd\n"}, {"B.APL", "U $1$g\n$"}, {"C.BAS", "10 END\n"},
        {"D.TUR", "T0123456789abcdefX12\nT9876543210\n"}, {"E.TXT", std::string("x\0y", 3)}};
    for (const auto& [name, content] : files) {
        TempDir dir;
        TempDir::write(name, content);
        auto batch = make_batch();
        ASSERT_TRUE(batch->start({"-s", name.c_str()}));
        std::FILE* f = std::fopen(name.c_str(), "rb");
        const FeedCost cost = feed_cost(f, classify(name), 0, batch->s.port.dly);
        std::fclose(f);
        const std::int64_t before = batch->clock.now_us();
        EXPECT_EQ(batch->act(), EXIT_DONE);
        const std::int64_t took = batch->clock.now_us() - before;
        const auto announced = static_cast<std::int64_t>(cost.write_times * 1000 / batch->s.port.dly);
        EXPECT_GE(took, announced) << name;
        EXPECT_LE(took, announced + announced / 100) << name;
        const std::string typed = batch->device().typed();
        EXPECT_EQ(cost.lines, static_cast<std::uint64_t>(std::count(typed.begin(), typed.end(), '\r'))) << name;
    }
}

}  // namespace

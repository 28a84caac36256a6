// SPDX-License-Identifier: GPL-2.0-or-later
// The verify action on the simulated device, in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "cli/actions.h"
#include "cli/options.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/upload.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kDemo = std::string(LPTERM_SOURCE_DIR) + "/examples/DEMO.APL";

class Verify : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        sim->ready();
        TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    }

    // Runs the actions of a command line, as lpterm-sim does after start-up.
    int run(const std::vector<std::string>& args)
    {
        out_mark = sim->out.text().size();
        return sim->run_actions_of(args, announce);
    }

    std::size_t out_mark = 0;
    // Standard output of the last run.
    std::string out() { return sim->out.text().substr(out_mark); }

    void send(const std::string& name) { ASSERT_EQ(run({"--send=" + name}), EXIT_DONE); }
    int verify(const std::string& argument) { return run({"--verify=" + argument}); }
    bool announce = false;  // standard error "is a terminal"
};

TEST_F(Verify, SentImageIsEqual)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    EXPECT_EQ(run({"--send", "DEMO.APL", "--verify", "DEMO.APL"}), EXIT_DONE);
    const std::string out = sim->out.text();
    EXPECT_PRED2(contains, out, ("Verifying 2004-2033: 48 bytes\n"));
    EXPECT_PRED2(contains, out, ("Read 1 block, 252 bytes of memory.\n48 bytes verified, all equal.\n"));
    EXPECT_EQ(sim->err.text(), "");
    EXPECT_PRED2(contains, sim->device().typed(), ("U 2004 2033\r"));
}

TEST_F(Verify, UnwrittenMemoryDiffers)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    EXPECT_EQ(verify("DEMO.APL"), 3);
    const std::string out = sim->out.text();
    // 2004 holds 20 ^ 04 = 24 on a fresh device; the file says 4C ("L").
    EXPECT_PRED2(contains, out, ("Verifying 2004-2033: 48 bytes\n"));
    EXPECT_PRED2(contains, out, ("\n2004: device 24, file 4C\n2005: device 25, file 50\n"));
    EXPECT_PRED2(contains, out, ("\n48 of 48 bytes differ.\n"));
    EXPECT_EQ(sim->err.text(), "");
}

TEST_F(Verify, OneByteMissed)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    send("DEMO.APL");
    sim->device().poke(0x2010, 0x00);
    EXPECT_EQ(verify("DEMO.APL"), 3);
    const std::string out = sim->out.text();
    EXPECT_PRED2(contains, out, ("\n2010: device 00, file 20\n"));
    EXPECT_PRED2(contains, out, ("\n1 of 48 bytes differ.\n"));
}

TEST_F(Verify, BitFlippedDuringTheRead)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    send("DEMO.APL");
    sim->device().faults.flip_byte = 5;
    sim->device().faults.flip_mask = 0x10;
    EXPECT_EQ(verify("DEMO.APL"), 3);
    EXPECT_PRED2(contains, sim->err.text(), ("*** Checksum error ***"));
    const std::string out = sim->out.text();
    EXPECT_FALSE(contains(out, "device"));  // a damaged block is not compared
    EXPECT_PRED2(contains, out, ("*** 48 bytes not verified: their block did not arrive intact.\n"));
}

TEST_F(Verify, BinAtAnAddress)
{
    TempDir::write("P.BIN", std::string("\x12\x00\xFF", 3));
    sim->device().poke(0x7000, 0x12);
    sim->device().poke(0x7001, 0x00);
    sim->device().poke(0x7002, 0xFF);
    EXPECT_EQ(verify("7000:P.BIN"), 0);
    EXPECT_PRED2(contains, sim->out.text(), ("Verifying 7000-7002: 3 bytes\n"));
    EXPECT_EQ(verify("7001:P.BIN"), 3);
    EXPECT_PRED2(contains, sim->out.text(),
                 ("7001: device 00, file 12\n7002: device FF, file 00\n"
                  "7003: device 73, file FF\n"));
}

// The whole address space is more than one upload carries: two blocks.
TEST_F(Verify, LongImageIsSplit)
{
    std::string memory(0x10000, '\0');
    for (std::size_t a = 0; a < memory.size(); ++a)
        memory[a] = static_cast<char>((a >> 8) ^ (a & 0xFF));
    TempDir::write("ALL.BIN", memory);
    sim->device().recording = false;
    sim->s.quiet = true;
    EXPECT_EQ(verify("0:ALL.BIN"), EXIT_DONE);
    const std::string text = out();
    EXPECT_PRED2(contains, text, "Verifying 0000-BFFF: 49152 bytes\n");
    EXPECT_PRED2(contains, text, "Verifying C000-FFFF: 16384 bytes\n");
    EXPECT_PRED2(contains, text, "Read 2 blocks, 65536 bytes of memory.\n65536 bytes verified, all equal.\n");
}

// Several address lines, blank lines and $ references, sent and verified.
// The references are read before the first block sets the range variables:
// PAGENO is 77 for the image, 01 after the first block.
TEST_F(Verify, ImageWithPlacesAndReferences)
{
    sim->s.feed.user_vars[VAR_START] = 0x40;
    sim->s.feed.user_vars[VAR_START + 1] = 0x12;
    sim->s.feed.user_vars[VAR_PAGENO] = 0x77;
    TempDir::write("P.APL",
                   "\r\n$7$6\r\n: $6 $7\r\n\r\n9000\r\n8000\r\n:11 22 33\r\n\r\n8120\r\n: 44\r\n  \r\nC000\n: $1\n");
    send("P.APL");
    EXPECT_EQ(sim->device().peek(0x1240), 0x40);
    EXPECT_EQ(sim->device().peek(0xC000), 0x77);
    EXPECT_EQ(verify("P.APL"), 0);
    const std::string out = sim->out.text();
    EXPECT_PRED2(contains, out, ("Verifying 1240-1241: 2 bytes\n"));
    EXPECT_PRED2(contains, out, ("Verifying 8000-8002: 3 bytes\nVerifying 8120-8120: 1 byte\n"));
    EXPECT_PRED2(contains, out, ("Verifying C000-C000: 1 byte\n"));
    EXPECT_PRED2(contains, out, ("Read 3 blocks, 960 bytes of memory.\n7 bytes verified, all equal.\n"));
}

// The whole text of a quiet run: the lines of the upload, then the report.
TEST_F(Verify, QuietRunSaysWhatItDid)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    send("DEMO.APL");
    sim->device().poke(0x2010, 0x00);
    sim->s.quiet = true;
    EXPECT_EQ(verify("DEMO.APL"), EXIT_UPLOAD);
    EXPECT_EQ(out(), "Verifying 2004-2033: 48 bytes\n"
                     "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n\n\n"
                     "Upload exit.\n254 bytes expected, 254 bytes received.\nChecksum OK!\n"
                     "2010: device 00, file 20\n"
                     "Read 1 block, 252 bytes of memory.\n"
                     "1 of 48 bytes differ.\n");
    EXPECT_EQ(sim->err.text(), "");
}

// On a terminal, standard error first hears what will be read, and how long
// that takes: 606,647 accesses at dly 1001.
TEST_F(Verify, AnnouncedOnATerminal)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    TempDir::write("TWO.APL", "2000\n: 01\n9000\n: 02 03\n");
    announce = true;
    verify("DEMO.APL");
    EXPECT_EQ(sim->err.text(), "Verifying DEMO.APL: 48 bytes in 1 block, about 0.6 s\n");
    verify("TWO.APL");
    EXPECT_PRED2(contains, sim->err.text(), "Verifying TWO.APL: 3 bytes in 2 blocks, about 1.2 s\n");
}

// The cost model is the time a verification really takes, in write times
// (1/dly ms each, about a microsecond of virtual time), within the 2 % the
// clock readings of the virtual clock add: a block costs
// 435,451 of them at dly 1001 and each byte of it 674.
TEST_F(Verify, CostIsTheTimeOfTheRead)
{
    const struct {
        const char* image;
        std::int64_t write_times;
    } cases[] = {
        {"2004\n: 01\n2033\n: 02\n", 435451 + 254 * 674},              // one block, to the end of its page
        {"2000\n: 01\n2388\n: 02\n", 435451 + 1026 * 674},             // 648 bytes apart: read through
        {"2000\n: 01\n2389\n: 02\n", 2 * 435451 + (258 + 121) * 674},  // 649 apart: two blocks
    };
    for (const auto& c : cases) {
        TempDir::write("P.APL", c.image);
        sim->device().recording = false;
        const std::int64_t before = sim->clock.now_us();
        EXPECT_EQ(verify("P.APL"), EXIT_UPLOAD) << c.image;  // the fresh memory differs
        const double nominal_us = static_cast<double>(c.write_times) * 1000 / 1001;
        EXPECT_NEAR(static_cast<double>(sim->clock.now_us() - before), nominal_us, nominal_us / 50) << c.image;
    }
}

struct BadCase {
    const char* name;
    std::string argument;
    std::string content;  // written to P.APL
    int status;
    std::string message;
    std::string file = "P.APL";  // where content goes
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class VerifyRefused : public Verify, public testing::WithParamInterface<BadCase> {};

// Nothing reaches the device when the image cannot be read.
TEST_P(VerifyRefused, BeforeAnyBlock)
{
    const BadCase& c = GetParam();
    TempDir::write(c.file, c.content);
    EXPECT_EQ(verify(c.argument), c.status);
    EXPECT_EQ(sim->err.text(), c.message);
    EXPECT_EQ(sim->out.text(), "");
    EXPECT_EQ(sim->device().typed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyRefused,
    testing::Values(
        BadCase{"OtherLine", "P.APL", "2000\n: 01\nRUN\n", 2,
                "*** P.APL:3: neither an address nor a data line: \"RUN\"\n"},
        BadCase{"BadByte", "P.APL", "2000\n\n: 01 1\n", 2, "*** P.APL:3: not a byte of two hex digits: \"1\"\n"},
        BadCase{"NoAddress", "P.APL", ": 01\n", 2, "*** P.APL:1: data before any address line\n"},
        BadCase{"Empty", "P.APL", "", 2, "*** P.APL: holds no bytes\n"},
        BadCase{"Missing", "Q.APL", "", 4, "*** Cannot read Q.APL: No such file or directory\n"},
        BadCase{"BinPastTheEnd", "FFFF:P.BIN", "ab", 2, "*** P.BIN: 2 bytes from FFFF run past FFFF\n", "P.BIN"},
        BadCase{"ByteZero", "P.APL", std::string("2000\n: 01\n\0: 02\n", 16), 2,
                "*** P.APL:3: a byte 0, which ends a download\n"}));

TEST_F(Verify, WithoutTheScript)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    std::remove(UPLOAD_SCRIPT);
    EXPECT_EQ(verify("DEMO.APL"), 4);
    EXPECT_PRED2(contains, sim->err.text(), ("No upload possible without 'UPLOAD.APL' (file not found)\n"));
}

// A block of another length than asked for is memory from elsewhere: not
// compared, not counted as read.
TEST_F(Verify, ABlockOfAnotherLengthIsNotVerified)
{
    TempDir::write(UPLOAD_SCRIPT, "U 2000 2100\n");
    TempDir::write("P.APL", "2000\n: 20 21\n");  // what a fresh device holds there
    EXPECT_EQ(verify("P.APL"), EXIT_UPLOAD);
    EXPECT_PRED2(contains, out(),
                 ("Read 0 blocks, 0 bytes of memory.\n"
                  "*** 2 bytes not verified: their block did not arrive intact.\n"));
    EXPECT_EQ(sim->err.text(), "*** Block too long: 258 bytes expected, 514 received ***\nNo file generated.\n");
}

struct KindCase {
    const char* name;
    std::string file;
    std::string content;
    int status;
    std::string err;  // of the verify
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class VerifyByKind : public Verify, public testing::WithParamInterface<KindCase> {};

// The file typed in, then verified: verify reads it as the download fed it.
TEST_P(VerifyByKind, ModelsTheDownloadOfTheFile)
{
    const KindCase& c = GetParam();
    sim->s.feed.user_vars[VAR_PAGENO] = 0x3C;
    TempDir::write(c.file, c.content);
    run({"-q", "--send", c.file});
    const std::size_t err_mark = sim->err.text().size();
    EXPECT_EQ(verify(c.file), c.status) << out();
    EXPECT_EQ(sim->err.text().substr(err_mark), c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyByKind,
                         testing::Values(KindCase{"TurMarkersDropped", "FAST.TUR", "T2004\n: 4C 50 T51\nT: 52\n", 0,
                                                  ""},
                                         KindCase{"LowerCaseTurIsATur", "FAST.tur", "2004\n:T 4C\n", 0, ""},
                                         KindCase{"ReferenceInApl", "R.APL", "2004\n: $1 4C\n", 0, ""},
                                         KindCase{"NoReferenceInText", "R.TXT", "2004\n: $1 4C\n", 2,
                                                  "*** R.TXT:2: not a byte of two hex digits: \"$1\"\n"},
                                         KindCase{"TInAnAplIsText", "T.APL", "2004\n: T1\n", 2,
                                                  "*** T.APL:2: not a byte of two hex digits: \"T1\"\n"},
                                         KindCase{"LastLineWithoutLineEnd", "E.BAS", "2004\n: 4C 50", 0, ""}),
                         [](const testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

struct ArgumentCase {
    std::vector<const char*> argv;
    bool ok;
    std::string file;
    bool placed;
    std::uint16_t first;
};

TEST(VerifyOption, FileOrFirstAndFile)
{
    const ArgumentCase cases[] = {
        {{"--verify=P.APL"}, true, "P.APL", false, 0},
        {{"--verify", "P.APL"}, true, "P.APL", false, 0},
        {{"--verify=2000:P.BIN"}, true, "P.BIN", true, 0x2000},
        {{"--verify=0x0:x"}, true, "x", true, 0x0000},
        {{"--verify=ffff:a:b"}, true, "a:b", true, 0xFFFF},
        {{"--verify=12345:P.APL"}, true, "12345:P.APL", false, 0},
        {{"--verify=./2000:P.APL"}, true, "./2000:P.APL", false, 0},
        {{"--verify=BEEF"}, true, "BEEF", false, 0},  // a name of hex digits is a name, not an address
        {{"--verify=2000:P.TUR"}, true, "P.TUR", true, 0x2000},
        {{"--verify=2000:P.APL"}, false, "", false, 0},  // an APL image carries its own addresses
        {{"--verify=2000:P.apl"}, false, "", false, 0},
        {{"--verify=P.BIN"}, false, "", false, 0},
        {{"--verify=2000:"}, false, "", false, 0},
        {{"--verify="}, false, "", false, 0},
    };
    for (const ArgumentCase& c : cases) {
        std::vector<const char*> argv{"lpterm"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        Options opt;
        std::string error;
        const bool ok = parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error);
        EXPECT_EQ(ok, c.ok) << c.argv[0] << ": " << error;
        if (!ok || !c.ok)
            continue;
        ASSERT_EQ(opt.actions.size(), 1u);
        const Action& a = opt.actions[0];
        EXPECT_EQ(a.kind, ActionKind::Verify);
        EXPECT_EQ(a.file, c.file) << c.argv[0];
        EXPECT_EQ(a.placed, c.placed) << c.argv[0];
        EXPECT_EQ(a.first, c.first) << c.argv[0];
    }
}

}  // namespace

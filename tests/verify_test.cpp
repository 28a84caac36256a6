// SPDX-License-Identifier: GPL-2.0-or-later
// The verify action on the simulated device, in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/upload.h"
#include "terminal/verify.h"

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

    // Types a file into the device as a download does.
    void send(const std::string& name)
    {
        sim->s.loop.in_file = open_for_read(name);
        ASSERT_NE(sim->s.loop.in_file, nullptr);
        sim->s.file_kind = classify(name);
        while (sim->s.loop.in_file != nullptr)
            ASSERT_EQ(main_loop_turn(sim->s), Turn::Again);
    }

    int verify(const std::string& argument)
    {
        VerifyRequest request;
        EXPECT_TRUE(parse_verify_argument(argument, request));
        sim->out.text();
        return verify_action(sim->s, request, UPLOAD_SCRIPT);
    }

    // The device's bytes as they start: (a >> 8) XOR (a & 0xFF).
    static std::uint8_t initial(std::uint16_t a) { return static_cast<std::uint8_t>((a >> 8) ^ (a & 0xFF)); }
};

TEST_F(Verify, SentImageIsEqual)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    send("DEMO.APL");
    EXPECT_EQ(verify("DEMO.APL"), 0);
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
    EXPECT_PRED2(contains, sim->out.text(), ("7001: device 00, file 12\n7002: device FF, file 00\n"
                                           "7003: device 73, file FF\n"));
}

// Several address lines, blank lines and $ references, sent and verified.
// The references are read before the first block sets the range variables.
TEST_F(Verify, ImageWithPlacesAndReferences)
{
    sim->s.feed.user_vars[VAR_START] = 0x40;
    sim->s.feed.user_vars[VAR_START + 1] = 0x12;
    TempDir::write("P.APL",
                   "\r\n$7$6\r\n: $6 $7\r\n\r\n9000\r\n8000\r\n:11 22 33\r\n\r\n8120\r\n: 44\r\n  \r\nC000\n: 01\n");
    send("P.APL");
    EXPECT_EQ(sim->device().peek(0x1240), 0x40);
    EXPECT_EQ(verify("P.APL"), 0);
    const std::string out = sim->out.text();
    EXPECT_PRED2(contains, out, ("Verifying 1240-1241: 2 bytes\n"));
    EXPECT_PRED2(contains, out, ("Verifying 8000-8002: 3 bytes\nVerifying 8120-8120: 1 bytes\n"));
    EXPECT_PRED2(contains, out, ("Verifying C000-C000: 1 bytes\n"));
    EXPECT_PRED2(contains, out, ("Read 3 blocks, 960 bytes of memory.\n7 bytes verified, all equal.\n"));
}

struct BadCase {
    const char* name;
    std::string argument;
    std::string content;  // written to P.APL
    int status;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class VerifyRefused : public Verify, public testing::WithParamInterface<BadCase> {};

// Nothing reaches the device when the image cannot be read.
TEST_P(VerifyRefused, BeforeAnyBlock)
{
    const BadCase& c = GetParam();
    TempDir::write("P.APL", c.content);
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
        BadCase{"BinPastTheEnd", "FFFF:P.APL", "ab", 2, "*** P.APL: 2 bytes from FFFF run past FFFF\n"}));

TEST_F(Verify, WithoutTheScript)
{
    TempDir::write("DEMO.APL", TempDir::read(kDemo));
    std::remove(UPLOAD_SCRIPT);
    EXPECT_EQ(verify("DEMO.APL"), 4);
    EXPECT_PRED2(contains, sim->err.text(), ("UPLOAD.APL"));
}

struct ArgumentCase {
    const char* text;
    bool ok;
    std::string file;
    std::optional<std::uint16_t> first;
};

TEST(VerifyArgument, FileOrFirstAndFile)
{
    const ArgumentCase cases[] = {
        {"P.APL", true, "P.APL", std::nullopt},
        {"2000:P.BIN", true, "P.BIN", 0x2000},
        {"0:x", true, "x", 0x0000},
        {"ffff:a:b", true, "a:b", 0xFFFF},
        {"12345:P.BIN", true, "12345:P.BIN", std::nullopt},
        {"./2000:P.BIN", true, "./2000:P.BIN", std::nullopt},
        {"2000:", false, "", 0x2000},
        {"", false, "", std::nullopt},
    };
    for (const ArgumentCase& c : cases) {
        VerifyRequest r;
        EXPECT_EQ(parse_verify_argument(c.text, r), c.ok) << c.text;
        EXPECT_EQ(r.file, c.file) << c.text;
        EXPECT_EQ(r.first, c.first) << c.text;
    }
}

}  // namespace

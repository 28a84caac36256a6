// SPDX-License-Identifier: GPL-2.0-or-later
// Every fault of the simulated device, at its edges, against a whole F4
// with the save answer naming a file that already exists. Each row says
// what must come of it: the right file, or a check-value error and no file.
// Whatever the fault: the counts are shown, no wrong file is written,
// the existing file and the script stay as they were, no temporary file is
// left, the port is back in output direction, a key typed afterwards
// reaches the device, and a second F4 with the fault gone saves the range.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/upload.h"

namespace {

constexpr int kLater = 1 << 20;  // polls: the key comes once the file being fed has ended
const std::string kOld = "old contents\n";
const std::string kChecksumError = "*** Checksum error ***\nNo file generated.\n";

// 0x1000..0x100F asks for the whole page: 256 bytes, two check bytes, 516 nibbles.
constexpr unsigned kBlock = 258;

enum class Outcome { Saved, ChecksumError };

struct MatrixCase {
    const char* name;
    SimFaults faults;
    unsigned received;
    Outcome outcome;
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

class FaultMatrix : public testing::TestWithParam<MatrixCase> {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        sim->ready();
        TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
        TempDir::write("KEEP.APL", kOld);
    }

    // F4 for 0x1000..0x100F, the save answer, then a key; runs the loop
    // until the input is used up.
    void upload(const std::string& save_as, const std::string& key_after)
    {
        sim->keys.press(scan::F4, kLater);
        sim->keys.line("1000");
        sim->keys.line("100F");
        sim->keys.type(save_as + "\n", kLater);
        sim->keys.type(key_after, kLater);
        ASSERT_EQ(run_main_loop(sim->s), 0);
    }

    // The APL image of 0x1000..0x100F as the device holds it.
    std::string image()
    {
        std::string text = "1000";
        char buf[8];
        for (unsigned a = 0x1000; a <= 0x100F; ++a) {
            if (a % 8 == 0)
                text += "\n:";
            std::snprintf(buf, sizeof buf, " %.2X", sim->device().peek(static_cast<std::uint16_t>(a)));
            text += buf;
        }
        return text + "\n";
    }

    static std::set<std::string> folder()
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            names.insert(e.path().filename());
        return names;
    }
};

TEST_P(FaultMatrix, NoWrongFileNothingLostAndTheProgramGoesOn)
{
    const MatrixCase& c = GetParam();
    sim->device().faults = c.faults;
    upload("KEEP.APL", "Z\r");  // the carriage return ends the monitor line

    const std::string out = sim->out.text();
    char counts[80];
    std::snprintf(counts, sizeof counts, "\nUpload exit.\n%u bytes expected, %u bytes received.\n", kBlock, c.received);
    EXPECT_NE(out.find(counts), std::string::npos) << out;
    EXPECT_EQ(sim->s.rx.rx_count, c.received);
    if (c.outcome == Outcome::Saved) {
        EXPECT_NE(out.find("Checksum OK!\n"), std::string::npos);
        EXPECT_EQ(TempDir::read("KEEP.APL"), image());
        EXPECT_EQ(sim->err.text(), "");
    } else {
        EXPECT_EQ(out.find("Upload options"), std::string::npos);
        EXPECT_EQ(TempDir::read("KEEP.APL"), kOld);
        const std::string nothing = "*** Nothing came back: does 'UPLOAD.APL' end with a line end?\n";
        EXPECT_EQ(sim->err.text(), kChecksumError + (c.received == 0 ? nothing : ""));
    }
    EXPECT_EQ(TempDir::read(UPLOAD_SCRIPT), "U $3$2 $5$4\n");
    EXPECT_EQ(folder(), (std::set<std::string>{"KEEP.APL", UPLOAD_SCRIPT}));
    EXPECT_EQ(sim->device().ctrl(), kCtrlIdle);
    EXPECT_TRUE(sim->device().typed().ends_with("Z\r")) << sim->device().typed();
    EXPECT_EQ(sim->s.loop.in_file, nullptr);
    EXPECT_FALSE(sim->s.loop.upload_pending);

    // The device mended: the next F4 brings the range.
    const std::string err = sim->err.text();
    sim->device().faults = SimFaults{};
    upload("AGAIN.APL", "");
    EXPECT_EQ(TempDir::read("AGAIN.APL"), image());
    EXPECT_EQ(sim->err.text(), err);
}

constexpr auto kSaved = Outcome::Saved;
constexpr auto kBad = Outcome::ChecksumError;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    testing::Values(
        MatrixCase{"NoFault", {}, kBlock, kSaved},
        // The device stops: at once, within the first byte, anywhere, in
        // the check bytes, or just at the end of the block (no fault).
        MatrixCase{"StopsAtOnce", {.stop_after_nibbles = 0}, 0, kBad},
        MatrixCase{"StopsAfterOneNibble", {.stop_after_nibbles = 1}, 0, kBad},
        MatrixCase{"StopsAfterOneByte", {.stop_after_nibbles = 2}, 1, kBad},
        MatrixCase{"StopsAfterTwoBytes", {.stop_after_nibbles = 4}, 2, kBad},
        MatrixCase{"StopsMidByte", {.stop_after_nibbles = 259}, 129, kBad},
        MatrixCase{"StopsBeforeTheLastDataNibble", {.stop_after_nibbles = 511}, 255, kBad},
        MatrixCase{"StopsBeforeTheCheck", {.stop_after_nibbles = 512}, 256, kBad},
        MatrixCase{"StopsInTheCheck", {.stop_after_nibbles = 514}, 257, kBad},
        MatrixCase{"StopsOneNibbleShort", {.stop_after_nibbles = 515}, 257, kBad},
        MatrixCase{"StopsRightAtTheEnd", {.stop_after_nibbles = 516}, kBlock, kSaved},
        // One byte sent wrong: first, middle, last data byte, either check
        // byte, one bit or all; past the block it changes nothing.
        MatrixCase{"FlipsTheFirstByte", {.flip_byte = 0, .flip_mask = 0x01}, kBlock, kBad},
        MatrixCase{"FlipsAllBitsOfAByte", {.flip_byte = 3, .flip_mask = 0xFF}, kBlock, kBad},
        MatrixCase{"FlipsAByteOutsideTheRange", {.flip_byte = 200, .flip_mask = 0x10}, kBlock, kBad},
        MatrixCase{"FlipsTheLastDataByte", {.flip_byte = 255, .flip_mask = 0x80}, kBlock, kBad},
        MatrixCase{"FlipsTheFirstCheckByte", {.flip_byte = 256, .flip_mask = 0x01}, kBlock, kBad},
        MatrixCase{"FlipsTheLastCheckByte", {.flip_byte = 257, .flip_mask = 0x80}, kBlock, kBad},
        MatrixCase{"FlipsPastTheBlock", {.flip_byte = 258, .flip_mask = 0xFF}, kBlock, kSaved},
        // Lines held at one level: every phase, D7/D6 set or clear.
        MatrixCase{"HoldsAllLow", {.hold_lines = 0x00}, 0, kBad},
        MatrixCase{"HoldsAllHigh", {.hold_lines = 0xFF}, 0, kBad},
        MatrixCase{"HoldsPhaseHigh", {.hold_lines = 0x1A}, 0, kBad},
        MatrixCase{"HoldsPhaseLow", {.hold_lines = 0xE5}, 0, kBad},
        MatrixCase{"HoldsPhaseNone", {.hold_lines = 0x0F}, 0, kBad},
        MatrixCase{"HoldsPhaseBoth", {.hold_lines = 0x3F}, 0, kBad},
        // Slow nibbles: within the time-out, or past it.
        MatrixCase{"SlowJustInTime", {.latency_us = 1000}, kBlock, kSaved},
        MatrixCase{"SlowJustTooLate", {.latency_us = 1001}, 0, kBad},
        MatrixCase{"FarTooSlow", {.latency_us = 100000}, 0, kBad},
        // Old nibbles showing after a phase change: within the settle time or not.
        MatrixCase{"StaleWithinTheSettle", {.stale_us = 167}, kBlock, kSaved},
        MatrixCase{"StalePastTheSettle", {.stale_us = 172}, kBlock, kBad},
        MatrixCase{"StaleFarPastTheTimeOut", {.stale_us = 5000}, kBlock, kBad},
        // More bytes than the block.
        MatrixCase{"OneExtraByte", {.extra_bytes = 1}, kBlock + 1, kBad},
        MatrixCase{"ManyExtraBytes", {.extra_bytes = 300}, kBlock + 300, kBad},
        // Faults together.
        MatrixCase{"SlowAndStaleBothAtTheirEdge", {.latency_us = 1000, .stale_us = 167}, kBlock, kSaved},
        MatrixCase{"ExtraBytesCutAtTheEnd", {.stop_after_nibbles = 516, .extra_bytes = 5}, kBlock, kSaved},
        MatrixCase{"StopsAfterAFlip", {.stop_after_nibbles = 300, .flip_byte = 10}, 150, kBad},
        MatrixCase{"FlipAndExtra", {.flip_byte = 257, .flip_mask = 0x40, .extra_bytes = 2}, kBlock + 2, kBad},
        MatrixCase{"HeldAndSlow", {.hold_lines = 0x1F, .latency_us = 5}, 0, kBad}),
    [](const testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

}  // namespace

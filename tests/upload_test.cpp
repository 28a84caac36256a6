// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "descriptors.h"
#include "device_lines.h"
#include "files/image_writer.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/range_dialog.h"
#include "terminal/upload_save.h"

namespace {

const std::string kFrom = "from address ? 0x";
const std::string kTo = "to   address ? 0x";
const std::string kSorry =
    "\nSorry - this is too much. Total number of bytes including the complete last page cannot exceed 49152 bytes. "
    "Recommend to split your upload into two parts.\n\n";

// ---- ask_range --------------------------------------------------------------

struct RangeCase {
    const char* name;
    std::vector<std::string> answers;  // lines; the input ends after them
    std::uint16_t expected;            // 0: the user gave up
    std::uint16_t from, to;            // stored on success only
    std::uint8_t pageno;
    std::uint16_t begad, endad;  // user variables afterwards
    std::string shown;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class AskRange : public testing::TestWithParam<RangeCase> {};

void check_answers(const RangeCase& c, bool at_once)
{
    auto sim = make_sim();
    std::string typed;
    for (const std::string& a : c.answers)
        typed += a + "\n";
    if (at_once)
        sim->keys.type(typed);
    else
        sim->keys.answers(typed);
    std::uint16_t from = 0xAAAA;
    std::uint16_t to = 0xBBBB;
    EXPECT_EQ(ask_range(sim->s, from, to), c.expected);
    EXPECT_EQ(from, c.expected ? c.from : 0xAAAA);
    EXPECT_EQ(to, c.expected ? c.to : 0xBBBB);
    const auto& v = sim->s.feed.user_vars;
    EXPECT_EQ(v[VAR_PAGENO], c.pageno);
    EXPECT_EQ(v[VAR_BEGAD] | v[VAR_BEGAD + 1] << 8, c.begad);
    EXPECT_EQ(v[VAR_ENDAD] | v[VAR_ENDAD + 1] << 8, c.endad);
    EXPECT_EQ(v[VAR_START] | v[VAR_START + 1] << 8, 0);
    EXPECT_EQ(sim->out.text(), c.shown);
    EXPECT_TRUE(sim->keys.empty());  // no answer was left for a later dialog
}

// Each answer typed once its question is asked, and all typed at once: an
// answer discards only the rest of its own line.
TEST_P(AskRange, Answers)
{
    for (const bool at_once : {false, true}) {
        SCOPED_TRACE(at_once ? "typed at once" : "typed one by one");
        check_answers(GetParam(), at_once);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AskRange,
    testing::Values(
        RangeCase{"RestOfAPage", {"1234", "1234"}, 0xCE, 0x1234, 0x1234, 1, 0x1234, 0x1234, kFrom + kTo},
        RangeCase{"LargestFromZero", {"0000", "BFFF"}, 49154, 0x0000, 0xBFFF, 0xC0, 0x0000, 0xBFFF, kFrom + kTo},
        RangeCase{"LargestToTheTop", {"4000", "FFFF"}, 49154, 0x4000, 0xFFFF, 0xC0, 0x4000, 0xFFFF, kFrom + kTo},
        RangeCase{"SwappedWhenReversed", {"2000", "1000"}, 0x1102, 0x1000, 0x2000, 0x11, 0x1000, 0x2000, kFrom + kTo},
        RangeCase{"TooMuchAsksBothAgain",
                  {"0000", "C000", "1000", "10ff"},
                  0x102,
                  0x1000,
                  0x10FF,
                  1,
                  0x1000,
                  0x10FF,
                  kFrom + kTo + kSorry + kFrom + kTo},
        RangeCase{"RefusedRangeStaysInTheVariables",
                  {"0000", "C000", ""},
                  0,
                  0,
                  0,
                  0xC1,
                  0x0000,
                  0xC000,
                  kFrom + kTo + kSorry + kFrom},
        RangeCase{"FifthDigitDiscarded", {"12345", "2000F"}, 0xECE, 0x1234, 0x2000, 0x0F, 0x1234, 0x2000, kFrom + kTo},
        RangeCase{"LowerCaseAndPrefix",
                  {"0x1a", "abcd"},
                  0xAC00 - 0x1A + 2,
                  0x001A,
                  0xABCD,
                  0xAC,
                  0x001A,
                  0xABCD,
                  kFrom + kTo},
        RangeCase{"TextAfterTheDigits", {"1h", "2 3"}, 0xFF + 2, 0x0001, 0x0002, 1, 0x0001, 0x0002, kFrom + kTo},
        RangeCase{"BlanksAskAgain",
                  {"   ", "1000", " ", "1000"},
                  0x102,
                  0x1000,
                  0x1000,
                  1,
                  0x1000,
                  0x1000,
                  kFrom + kFrom + kTo + kTo},
        RangeCase{"BlanksPushTheDigitsOut",
                  {"    5", "10", "5"},
                  0x102 - 5,
                  0x0005,
                  0x0010,
                  1,
                  5,
                  0x10,
                  kFrom + kFrom + kTo},
        RangeCase{"FFFFAsksTheFirstAgain",
                  {"FFFF", "-1", "C000", "FFFF"},
                  0x4002,
                  0xC000,
                  0xFFFF,
                  0x40,
                  0xC000,
                  0xFFFF,
                  kFrom + kFrom + kFrom + kTo},
        RangeCase{"ZeroAsksTheSecondAgain",
                  {"100", "0", "00", "100"},
                  0x102,
                  0x100,
                  0x100,
                  1,
                  0x100,
                  0x100,
                  kFrom + kTo + kTo + kTo},
        RangeCase{"EmptyFirstAnswerGivesUp", {""}, 0, 0, 0, 0, 0, 0, kFrom},
        RangeCase{"EmptySecondAnswerGivesUp", {"1000", ""}, 0, 0, 0, 0, 0, 0, kFrom + kTo},
        RangeCase{"NotHexGivesUp", {"  G1"}, 0, 0, 0, 0, 0, 0, kFrom},
        RangeCase{"SignAloneGivesUp", {"1000", "+"}, 0, 0, 0, 0, 0, 0, kFrom + kTo},
        RangeCase{"EndOfInputGivesUp", {}, 0, 0, 0, 0, 0, 0, kFrom},
        RangeCase{"EndOfInputAtTheSecond", {"1000"}, 0, 0, 0, 0, 0, 0, kFrom + kTo}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(AskRangeInput, KeysTypedAfterTheLastAnswerAreLeftForTheKeyboard)
{
    auto sim = make_sim();
    sim->keys.type("100055\n2000\nRUN\r");
    std::uint16_t from = 0, to = 0;
    EXPECT_EQ(ask_range(sim->s, from, to), 0x1102);
    EXPECT_EQ(from, 0x1000);
    EXPECT_EQ(to, 0x2000);
    EXPECT_EQ(sim->keys.discarded(), "");
    EXPECT_EQ(sim->keys.read_key(), 'R');
}

// ---- upload_start -------------------------------------------------------------

const std::string kStart = "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n";

TEST(UploadStart, WithoutTheScript)
{
    TempDir dir;
    auto sim = make_sim();
    sim->s.file_kind = KIND_BAS;
    sim->keys.line("1000");
    upload_start(sim->s);
    EXPECT_EQ(sim->out.text(), kStart + "No upload possible without 'UPLOAD.APL' (file not found)\n"
                                        "F4 command terminated.\n\n");
    EXPECT_EQ(sim->s.loop.in_file, nullptr);
    EXPECT_FALSE(sim->s.loop.upload_pending);
    EXPECT_EQ(sim->s.file_kind, KIND_BAS);
    EXPECT_FALSE(sim->keys.empty());  // no question was asked
}

TEST(UploadStart, UserGivesUpAtEitherQuestion)
{
    for (const auto& [answers, shown] : {std::pair{std::vector<std::string>{""}, kFrom},
                                         std::pair{std::vector<std::string>{"1000", ""}, kFrom + kTo}}) {
        TempDir dir;
        TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
        auto sim = make_sim();
        for (const std::string& a : answers)
            sim->keys.line(a);
        const std::size_t descriptors = open_descriptors();
        upload_start(sim->s);
        EXPECT_EQ(open_descriptors(), descriptors);  // the script is closed
        EXPECT_EQ(sim->out.text(), kStart + shown + "F4 command terminated by user.\n\n");
        EXPECT_EQ(sim->s.loop.in_file, nullptr);
        EXPECT_FALSE(sim->s.loop.upload_pending);
        EXPECT_EQ(sim->s.file_kind, KIND_APL);
    }
}

TEST(UploadStart, OpensTheScriptAndSetsTheRange)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    auto sim = make_sim();
    sim->keys.line("100A");
    sim->keys.line("1006");
    upload_start(sim->s);
    EXPECT_EQ(sim->out.text(), kStart + kFrom + kTo + "\n");
    ASSERT_NE(sim->s.loop.in_file, nullptr);
    EXPECT_TRUE(sim->s.loop.upload_pending);
    EXPECT_EQ(sim->s.file_kind, KIND_APL);
    EXPECT_EQ(sim->s.upload.range_from, 0x1006);
    EXPECT_EQ(sim->s.upload.range_to, 0x100A);
    EXPECT_EQ(sim->s.upload.expected_bytes, 0xFA + 2);
    std::fclose(sim->s.loop.in_file);
}

// ---- the whole F4 through the main loop ---------------------------------------

// The text receive_block shows for `count` bytes of the device's memory from
// `first`, followed by their check value.
std::string shown_block(SimDevice& d, std::uint16_t first, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(d.peek(static_cast<std::uint16_t>(first + i)));
    const std::uint16_t c = check_value(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    std::string text;
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            text += "\n";
        std::snprintf(buf, sizeof buf, " %.2X", bytes[i]);
        text += buf;
    }
    return text;
}

constexpr int kLater = 1 << 20;

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::string kSaveMenu = "\nUpload options to choose from:\n\n";
const std::string kPrompt = "Enter choice or new filename: ";
const std::string kScriptOnly = " 0: cancel command \n 1: UPLOAD.APL     \n\n";  // the menu beside the script

class Upload : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        sim->ready();
        TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    }

    // A line typed only once the file being fed has ended (the feed polls
    // the keyboard for every character).
    void later(const std::string& l) { sim->keys.type(l + "\n", kLater); }

    // F4 with the two answers, then whatever the save dialog is to read.
    void f4(const std::string& from, const std::string& to, const std::vector<std::string>& save = {})
    {
        sim->keys.press(scan::F4, kLater);
        sim->keys.line(from);
        sim->keys.line(to);
        for (const std::string& l : save)
            later(l);
        EXPECT_EQ(run_main_loop(sim->s), 0);
        EXPECT_EQ(sim->s.loop.in_file, nullptr);
        EXPECT_FALSE(sim->s.loop.upload_pending);
    }

    std::string head(const std::string& script_echo) { return kStart + kFrom + kTo + "\n" + script_echo; }
};

TEST_F(Upload, SavesTheRangeAsApl)
{
    f4("1006", "100A", {"OUT.APL"});
    EXPECT_EQ(sim->device().typed(), "U 1006 100A\r");
    EXPECT_EQ(sim->out.text(), head("U 1006 100A\n") + shown_block(sim->device(), 0x1006, 0xFA) +
                                   "\nUpload exit.\n252 bytes expected, 252 bytes received.\nChecksum OK!\n" +
                                   kSaveMenu + kScriptOnly + kPrompt + "Creating file ...\nDone.\n\n\n");
    EXPECT_EQ(sim->err.text(), "");
    EXPECT_EQ(TempDir::read("OUT.APL"), "1006\n: 16 17\n: 18 19 1A\n");
    EXPECT_EQ(sim->s.file_kind, KIND_APL);
    // The pulse after the block returns the lines to output direction.
    const auto& runs = sim->device().ctrl_runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[runs.size() - 2].value, kCtrlF1);
    EXPECT_EQ(runs[runs.size() - 2].length, 40 * 1001);
    EXPECT_EQ(runs.back().value, kCtrlIdle);
}

TEST_F(Upload, ReplacesAnExistingBinFileFromTheMenu)
{
    TempDir::write("OLD.BIN", "old contents");
    f4("FFFE", "FFFF", {"2"});                                        // 1 is UPLOAD.APL
    EXPECT_EQ(TempDir::read("OLD.BIN"), std::string("\x01\x00", 2));  // (a >> 8) ^ (a & 0xFF)
    EXPECT_EQ(sim->s.file_kind, KIND_BIN);
    EXPECT_NE(sim->out.text().find(" 2: OLD.BIN        \n"), std::string::npos);
    EXPECT_EQ(sim->err.text(), "");
}

TEST_F(Upload, CancelledSave)
{
    f4("2000", "2000", {"0"});
    EXPECT_TRUE(ends_with(sim->out.text(),
                          "Checksum OK!\n" + kSaveMenu + kScriptOnly + kPrompt + "F3/F4 command cancelled.\n\n"));
    EXPECT_EQ(sim->s.file_kind, KIND_NONE);
}

struct FailCase {
    const char* name;
    SimFaults faults;
    std::string script;  // UPLOAD.APL
    std::uint16_t received;
    std::string err;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class UploadFails : public Upload, public testing::WithParamInterface<FailCase> {};

const std::string kChecksumError = "*** Checksum error ***\nNo file generated.\n";
const std::string kNothingCame = kChecksumError + "*** Nothing came back: does 'UPLOAD.APL' end with a line end?\n";

// A block that fails must write no file and open no dialog, and the loop
// must go on: the key typed after F4 reaches the device.
TEST_P(UploadFails, NoFileAndNoDialog)
{
    const FailCase& c = GetParam();
    TempDir::write(UPLOAD_SCRIPT, c.script);
    sim->device().faults = c.faults;
    sim->device().poke(0x1000, 'a');  // 1000..1004: "abc" and its check value
    sim->device().poke(0x1001, 'b');
    sim->device().poke(0x1002, 'c');
    sim->device().poke(0x1003, 0xFE);
    sim->device().poke(0x1004, 0xCB);
    f4("1000", "100F", {"SAVED.APL"});
    char counts[80];
    std::snprintf(counts, sizeof counts, "\nUpload exit.\n258 bytes expected, %u bytes received.\n", c.received);
    const std::string out = sim->out.text();
    EXPECT_NE(out.find(counts), std::string::npos) << out;
    EXPECT_EQ(out.find(kSaveMenu), std::string::npos);
    EXPECT_EQ(sim->err.text(), c.err);
    EXPECT_EQ(sim->s.rx.rx_count, c.received);
    EXPECT_FALSE(TempDir::exists("SAVED.APL"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
    EXPECT_TRUE(ends_with(sim->device().typed(), "SAVED.APL\n"));  // the answer meant for the dialog went out as keys
}

const std::string kScript = "U $3$2 $5$4\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadFails,
    testing::Values(FailCase{"NeverAnswers", {}, "HELLO $3$2\n", 0, kNothingCame},
                    FailCase{"FlippedDataBit", {.flip_byte = 100, .flip_mask = 0x04}, kScript, 258, kChecksumError},
                    FailCase{"FlippedCheckBit", {.flip_byte = 256, .flip_mask = 0x80}, kScript, 258, kChecksumError},
                    FailCase{"StopsMidBlock", {.stop_after_nibbles = 301}, kScript, 150, kChecksumError},
                    FailCase{"HoldsItsLinesAtHigh", {.hold_lines = 0x1F}, kScript, 0, kNothingCame},
                    FailCase{"HoldsItsLinesAtLow", {.hold_lines = 0x2F}, kScript, 0, kNothingCame},
                    FailCase{"TooSlow", {.latency_us = 1001}, kScript, 0, kNothingCame},
                    FailCase{"GlitchesLongerThanTheSettle", {.stale_us = 172}, kScript, 258, kChecksumError},
                    FailCase{"SendsMore", {.extra_bytes = 2}, kScript, 260, kChecksumError},
                    // "abc" FE CB passes its check but is not the 16 bytes asked for.
                    FailCase{"ShortBlockThatChecksOut",
                             {.stop_after_nibbles = 10},
                             kScript,
                             5,
                             "*** Block too short: 258 bytes expected, 5 received ***\nNo file generated.\n"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// Slow, or glitching within the settle time: the block still arrives whole.
TEST_F(Upload, ToleratedFaultsStillSaveTheRightFile)
{
    for (const SimFaults& f : {SimFaults{.latency_us = 1000}, SimFaults{.stale_us = 167}}) {
        sim = make_sim();
        sim->ready();
        sim->device().faults = f;
        f4("1006", "100A", {"OUT.APL"});
        EXPECT_EQ(TempDir::read("OUT.APL"), "1006\n: 16 17\n: 18 19 1A\n");
        EXPECT_EQ(sim->err.text(), "");
        std::remove("OUT.APL");
    }
}

TEST_F(Upload, AKeyDuringTheScriptEndsItAndComesNext)
{
    // The key cuts the script before its carriage return: no request, no block.
    sim->keys.press(scan::F4);
    sim->keys.line("1000");
    sim->keys.line("1000");
    sim->keys.type("q", 3);
    EXPECT_EQ(run_main_loop(sim->s), 0);
    EXPECT_EQ(sim->device().typed(), "U 1Q");
    EXPECT_EQ(sim->err.text(), kNothingCame);
    EXPECT_TRUE(ends_with(sim->out.text(), "U 1\nUpload exit.\n258 bytes expected, 0 bytes received.\nQ"));
}

TEST_F(Upload, AKeyAfterTheRequestIsReadBySaveDialog)
{
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\nREM\n");
    sim->keys.press(scan::F4);
    sim->keys.line("1006");
    sim->keys.line("100A");
    sim->keys.type("q", 12);  // pressed while the R of REM is in hand
    later(".APL");
    EXPECT_EQ(run_main_loop(sim->s), 0);
    EXPECT_EQ(sim->device().typed(), "U 1006 100A\r");
    EXPECT_EQ(TempDir::read("q.APL"), "1006\n: 16 17\n: 18 19 1A\n");
}

// F3 an APL image into the device, F4 the same range back: the files agree.
TEST_F(Upload, RoundTripOfTheExample)
{
    const std::string example = TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/DEMO.APL");
    ASSERT_FALSE(example.empty());
    TempDir::write("DEMO.APL", example);
    TempDir::write(UPLOAD_SCRIPT, TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/UPLOAD.APL"));
    sim->device().recording = false;
    sim->keys.press(scan::F3);
    sim->keys.line("DEMO.APL");
    f4("2004", "2033", {"BACK.APL"});
    EXPECT_EQ(TempDir::read("BACK.APL"), example);
    f4("2004", "2033", {"BACK.BIN"});
    const std::string bin = TempDir::read("BACK.BIN");
    ASSERT_EQ(bin.size(), 0x30u);
    for (std::size_t i = 0; i < bin.size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(bin[i]), sim->device().peek(static_cast<std::uint16_t>(0x2004 + i)));
    EXPECT_EQ(bin.substr(0, 4), "LPTE");
    EXPECT_EQ(sim->err.text(), "");
}

// ---- a save that fails leaves the old file ------------------------------------

// Names beginning with a dot in the current folder: a temporary file left.
std::vector<std::string> hidden_files()
{
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().front() == '.')
            found.push_back(e.path().filename());
    return found;
}

class SaveImage : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        TempDir::write("KEEP.APL", "old contents");
        sim->s.upload.range_from = 0x1006;
        sim->s.upload.range_to = 0x100A;
        sim->s.file_kind = KIND_APL;
    }

    // save_image, and what its caller says when it failed.
    Error saved(ChosenFile& chosen)
    {
        Error e = save_image(sim->s, chosen);
        if (e.failed())
            report_unsaved(sim->s, chosen.name, e);
        return e;
    }
    void expect_failure()
    {
        EXPECT_EQ(sim->out.text(), "Creating file ...\n*** got an error status when closing file.\n\n\n");
        EXPECT_EQ(TempDir::read("KEEP.APL"), "old contents");
    }
};

TEST_F(SaveImage, FailingWrite)
{
    ChosenFile chosen;
    chosen.save.file = std::fopen("/dev/full", "wb");
    ASSERT_NE(chosen.save.file, nullptr);
    chosen.file = chosen.save.file;
    chosen.save.name = "KEEP.APL";
    EXPECT_TRUE(saved(chosen).failed());
    expect_failure();
    EXPECT_EQ(chosen.save.file, nullptr);
}

TEST_F(SaveImage, FailingCommit)
{
    // The chosen name turned into a folder after the dialog: the temporary
    // file cannot replace it, and goes.
    ChosenFile chosen;
    ASSERT_TRUE(open_replacement("NAME.APL", chosen.save).ok());
    chosen.file = chosen.save.file;
    std::filesystem::create_directory("NAME.APL");
    TempDir::write("NAME.APL/inside", "x");
    EXPECT_TRUE(saved(chosen).failed());
    expect_failure();
    EXPECT_TRUE(TempDir::exists("NAME.APL/inside"));
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST_F(SaveImage, RangeTheBufferCannotHold)
{
    sim->s.upload.range_from = 0;
    sim->s.upload.range_to = 0xFFFF;
    ChosenFile chosen;
    ASSERT_TRUE(open_replacement("KEEP.APL", chosen.save).ok());
    chosen.file = chosen.save.file;
    EXPECT_TRUE(saved(chosen).failed());
    expect_failure();
    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
}

TEST_F(SaveImage, GoodSaveReplaces)
{
    ChosenFile chosen;
    ASSERT_TRUE(open_replacement("KEEP.APL", chosen.save).ok());
    chosen.file = chosen.save.file;
    for (std::uint8_t i = 0; i < 5; ++i)
        sim->s.rx.rx_buf[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_TRUE(saved(chosen).ok());
    EXPECT_EQ(sim->out.text(), "Creating file ...\nDone.\n\n\n");
    EXPECT_EQ(TempDir::read("KEEP.APL"), "1006\n: 01 02\n: 03 04 05\n");
}

}  // namespace

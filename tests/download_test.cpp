// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/download.h"

#include <gtest/gtest.h>

#include <vector>

#include "descriptors.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"

namespace {

// The unit for expected times at normal speed: strobes are one unit, holds a multiple of it, such
// as 17 for an ordinary character from a file.
constexpr std::int64_t kDly = 1001;

// The message get_fchr is expected to write to err. v is the name after conversion to upper case,
// so $g is reported as G.
std::string illegal(char v) { return std::string("\n*** ERROR: $") + v + ": illegal variable index, $EE used.\n"; }

// ---- get_fchr --------------------------------------------------------------

struct FeedCase {
    const char* what;
    std::string content;
    FileKind kind;
    std::string sent;  // what get_fchr yields before its 0
    std::string err;
};

// Lets GoogleTest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.what; }

class GetFchr : public testing::TestWithParam<FeedCase> {};

// Feeds `content` as an open file of `kind` and collects what get_fchr yields.
std::string feed(SimSession& sim, const std::string& content, FileKind kind)
{
    // A temporary file takes the bytes unchanged, zeros included. The rewind is needed between
    // writing and reading, and also puts the position back at the first byte.
    std::FILE* f = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    sim.s.loop.in_file = f;
    sim.s.file_kind = kind;
    std::string sent;
    // The limit of 100 characters ends the loop even if get_fchr never gives its 0, so a failure
    // shows as a wrong string and not as a hang.
    for (int ch; sent.size() < 100 && (ch = get_fchr(sim.s)) != 0;)
        sent += static_cast<char>(ch);
    std::fclose(f);
    // The session must not keep a pointer to the closed file.
    sim.s.loop.in_file = nullptr;
    return sent;
}

TEST_P(GetFchr, Yields)
{
    const FeedCase& c = GetParam();
    auto sim = make_sim();
    sim->s.feed.user_vars[VAR_PAGENO] = 0x3C;
    // Letters follow the digits as in hexadecimal, so B is index 11. The case $b$c gives A5 and
    // then 00, since C was never set.
    sim->s.feed.user_vars[11] = 0xA5;  // variable B
    EXPECT_EQ(feed(*sim, c.content, c.kind), c.sent);
    EXPECT_EQ(sim->err.text(), c.err);
    EXPECT_EQ(sim->s.feed.pending_char, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetFchr,
    testing::Values(
        FeedCase{"CrLf", "A\r\nB\r\n", KIND_TUR, "A\rB\r", ""}, FeedCase{"Lf", "A\nB\n", KIND_TUR, "A\rB\r", ""},
        FeedCase{"CrCrLf", "A\r\r\nB", KIND_BAS, "A\r\rB", ""}, FeedCase{"LoneCrIsDropped", "A\rB", KIND_BAS, "AB", ""},
        FeedCase{"CrAtTheEnd", "A\r", KIND_BAS, "A", ""}, FeedCase{"NoLineEndAtTheEnd", "AB", KIND_APL, "AB", ""},
        FeedCase{"EmptyFile", "", KIND_APL, "", ""}, FeedCase{"SetVariable", "P$1\n", KIND_APL, "P3C\r", ""},
        FeedCase{"LowerCaseName", "$b$c", KIND_APL, "A500", ""},
        FeedCase{"IllegalName", "$G.", KIND_APL, "EE.", illegal('G')},
        FeedCase{"IllegalLowerCaseName", "$g", KIND_APL, "EE", illegal('G')},
        FeedCase{"AtLineEndWithLf", "$\nA", KIND_APL, "EEA", illegal('\n')},        // the line end is lost
        FeedCase{"AtLineEndWithCrLf", "$\r\nA", KIND_APL, "EE\rA", illegal('\r')},  // the CR is used up
        FeedCase{"AtEndOfFile", "A$", KIND_APL, "AEE",
                 "\n*** ERROR: $ at end of file: illegal variable index, $EE used.\n"},
        FeedCase{"BeforeByteFF", "A$\xFF", KIND_APL, "AEE", illegal('\xFF')},  // a byte the file holds
        FeedCase{"BeforeByteZero", std::string("$\0A", 3), KIND_APL, "EEA", illegal('\0')},
        FeedCase{"DollarDollar", "$$1", KIND_APL, "EE1", illegal('$')},
        FeedCase{"NoReferencesInBas", "$1", KIND_BAS, "$1", ""},
        FeedCase{"NoReferencesInTur", "$1", KIND_TUR, "$1", ""},
        FeedCase{"NoReferencesInOther", "$1\n", KIND_OTHER, "$1\r", ""},
        FeedCase{"ByteZeroEnds", std::string("A\0B", 3), KIND_APL, "A", ""},
        FeedCase{"CtrlZIsAByte",
                 "A\x1A"
                 "B",
                 KIND_OTHER,
                 "A\x1A"
                 "B",
                 ""},
        FeedCase{"BinaryBytes", "\x80\xFF\x8D\x7F", KIND_BIN, "\x80\xFF\x8D\x7F", ""}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.what); });

TEST(GetFchrKey, WaitingKeyEndsTheFileAndIsLeftWaiting)
{
    struct Case {
        std::string content;
        int polls_before;
        std::string sent;
    };
    // Keys are polled once for each character about to be delivered, a pending digit included.
    // With $1 and one empty poll, 3 goes out, then the second poll finds the key and C is dropped.
    // That is why pending_char must be 0 and the count one more than polls_before.
    for (const Case& c : {Case{"ABCD", 2, "AB"}, Case{"$1", 1, "3"}, Case{"A", 0, ""}}) {
        auto sim = make_sim();
        sim->s.feed.user_vars[VAR_PAGENO] = 0x3C;
        sim->keys.type("k", c.polls_before);
        EXPECT_EQ(feed(*sim, c.content, KIND_APL), c.sent);  // the character in hand is lost
        EXPECT_EQ(sim->s.feed.pending_char, 0);
        EXPECT_EQ(sim->keys.polls(), c.polls_before + 1);
        EXPECT_EQ(sim->keys.read_key(), 'k');
    }
}

TEST(GetFchrKey, NoFileOpenIsTheInternalError)
{
    auto sim = make_sim();
    EXPECT_EQ(get_fchr(sim->s), FCHR_FATAL);
    EXPECT_EQ(sim->err.text(), "\n*** BUG: get_fchr() with open file.\n");
}

// ---- download_dialog and the main loop -------------------------------------

class Download : public testing::Test {
protected:
    TempDir dir;
    // Held by pointer so that a test can swap in a fresh session, as CancelledDialog does for each
    // answer.
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override { sim->ready(); }

    // F3, the typed answer, then the loop until the script is used up.
    void download(const std::string& answer)
    {
        // The key and the answer are queued before the loop runs. Keys, output and the device's
        // record carry over from one call to the next, so a test with several downloads checks
        // their combined result.
        sim->keys.press(scan::F3);
        sim->keys.line(answer);
        EXPECT_EQ(run_main_loop(sim->s), 0);
        EXPECT_EQ(sim->s.loop.in_file, nullptr);
    }
};

const std::string kDialog = "\nDownload options to choose from:\n\n";
const std::string kPrompt = "Enter choice or new filename: ";

TEST_F(Download, WholeFlowFromF3)
{
    TempDir::write("HI.APL", "P$1\r\n");
    sim->s.feed.user_vars[VAR_PAGENO] = 0x3C;
    sim->s.loop.upload_pending = true;  // a stale flag is cleared by the dialog
    download("1");
    // The name is padded to 15 columns in the list. The answer 1 picks it by number, and the
    // expanded text P3C is echoed, not the $1 in the file.
    EXPECT_EQ(sim->out.text(),
              kDialog + " 0: cancel command \n 1: HI.APL         \n\n" + kPrompt + "\nP3C\n\nDownload done.\n\n");
    EXPECT_EQ(sim->device().typed(), "P3C\r");
    // The last key is the carriage return, which is held for 195 units, far longer than the 17 of
    // other characters from a file.
    EXPECT_EQ(sim->device().keys().back().hold, 195 * kDly);
    EXPECT_FALSE(sim->s.loop.upload_pending);
    EXPECT_EQ(sim->s.file_kind, KIND_APL);
    EXPECT_EQ(sim->err.text(), "");
}

TEST_F(Download, CancelledDialog)
{
    for (const char* answer : {"0", ""}) {
        // Output adds up within a session, so each answer needs a new one for the exact comparison
        // below.
        sim = make_sim();
        sim->ready();
        sim->s.loop.upload_pending = true;
        sim->keys.press(scan::F3);
        if (*answer != '\0')
            sim->keys.line(answer);  // otherwise the input ends in the dialog
        EXPECT_EQ(run_main_loop(sim->s), 0);
        EXPECT_EQ(sim->out.text(), kDialog + " 0: cancel command \n\n" + kPrompt + "F3/F4 command cancelled.\n\n");
        EXPECT_FALSE(sim->s.loop.upload_pending);
        EXPECT_EQ(sim->s.loop.in_file, nullptr);
        EXPECT_EQ(sim->s.file_kind, KIND_NONE);
        EXPECT_TRUE(sim->device().keys().empty());
    }
}

TEST_F(Download, KeyEndsTheDownloadAndIsHandledNext)
{
    TempDir::write("KEY.BAS", "ABCDEF");
    sim->keys.press(scan::F3);
    sim->keys.line("KEY.BAS");
    sim->keys.type("q", 2);  // pressed while C is in hand
    EXPECT_EQ(run_main_loop(sim->s), 0);
    // A and B each pass a poll without a key; the third poll, made for C, finds the q. It is then
    // read by the main loop and sent in upper case.
    EXPECT_EQ(sim->device().typed(), "ABQ");            // C is lost
    // The hold tells the two sources apart: one unit for a typed key, 17 for a character from a
    // file.
    EXPECT_EQ(sim->device().keys().back().hold, kDly);  // Q came from the keyboard
    EXPECT_EQ(sim->out.text(),
              kDialog + " 0: cancel command \n 1: KEY.BAS        \n\n" + kPrompt + "\nAB\nDownload done.\n\nQ");
    EXPECT_EQ(sim->keys.polls(), 3);
}

// A download closes its file however it ends: at the end of the file, at a
// byte 0, or at a key.
TEST_F(Download, ClosesItsFileAtTheEnd)
{
    TempDir::write("ENDS.BAS", "AB");
    TempDir::write("ZERO.APL", std::string("A\0B", 3));
    TempDir::write("KEY.TUR", "ABCDEF");
    // Counted after the files are written and before the first download, so a descriptor left open
    // by one of the three endings makes the last count higher.
    const std::size_t before = open_descriptors();
    download("ENDS.BAS");
    download("ZERO.APL");
    sim->keys.press(scan::F3);
    sim->keys.line("KEY.TUR");
    sim->keys.type("q", 2);
    EXPECT_EQ(run_main_loop(sim->s), 0);
    // AB comes from the first file, A from the second up to its byte 0, and AB from the third,
    // whose C is lost to the key; Q is the key itself.
    EXPECT_EQ(sim->device().typed(), "ABAABQ");
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(Download, ExtendedKeyEndsTheDownloadAndActsNext)
{
    TempDir::write("KEY.TUR", "ABCDEF");
    sim->keys.press(scan::F3);
    sim->keys.line("KEY.TUR");
    // One poll passes, so A is sent and B is lost. The Delete key left waiting then reaches the
    // main loop, which sends it as an underscore.
    sim->keys.press(scan::Delete, 1);
    EXPECT_EQ(run_main_loop(sim->s), 0);
    EXPECT_EQ(sim->device().typed(), "A_");
    EXPECT_FALSE(sim->s.loop.tur_mode);
}

struct MarkerCase {
    const char* file;
    std::string content;
    std::string typed;
    // A marking T sets 10 and each later character takes one off, so TAB ends at 8: A makes it 9,
    // B makes it 8. X sets it to 0.
    int countdown;   // after the file
    int before = 0;  // the countdown the file starts with
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.file; }

// Takes the session and download() from the Download fixture and adds the parameter.
class Markers : public Download, public testing::WithParamInterface<MarkerCase> {};

TEST_P(Markers, ApplyToWhatTheFileDelivers)
{
    const MarkerCase& c = GetParam();
    TempDir::write(c.file, c.content);
    // Must be set before the download, since the file starts with whatever countdown the session
    // holds.
    sim->s.tx.fast_countdown = c.before;
    download(c.file);
    EXPECT_EQ(sim->device().typed(), c.typed);
    EXPECT_EQ(sim->s.tx.fast_countdown, c.countdown);
    // Fast mode applies at a countdown of 1. The case that starts there still sees normal strobes,
    // because its T resets the countdown to 10 before anything is sent.
    for (const KeyRecord& k : sim->device().keys())
        EXPECT_EQ(k.strobe, kDly);  // none of these reaches fast mode
}

INSTANTIATE_TEST_SUITE_P(Cases, Markers,
                         testing::Values(MarkerCase{"TAX.TUR", "TAX", "AX", 0},  // T marks, A counts, X clears
                                         MarkerCase{"AT.TUR", "AT", "A", 10},    // a T that ends the file
                                         MarkerCase{"TAB.TUR", "TAB", "AB", 8},
                                         MarkerCase{"again.TUR", "TAB", "AB", 8,
                                                    1},  // a T restarts fast mode's countdown
                                         MarkerCase{"lower.TUR", "tAx", "TAX", 0},  // t and x are ordinary characters
                                         MarkerCase{"notur.APL", "TA", "TA", 0},    // T marks only in TUR files
                                         MarkerCase{"notes", "T$1\n", "T$1\r", 0},  // any other name: sent as it is
                                         MarkerCase{"img.bin", "TA\r\n", "TA\r", 0}),
                         [](const testing::TestParamInfo<MarkerCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the dot of the file name is replaced.
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

TEST_F(Download, FastModeSurvivesIntoTheNextFileAndTypedKeys)
{
    TempDir::write("FAST.TUR", "tTABCDEFGHIxJKL");
    TempDir::write("MORE.APL", "MT");
    TempDir::write("STOP.BAS", "XY");

    download("FAST.TUR");
    download("MORE.APL");
    sim->keys.type("k");
    EXPECT_EQ(run_main_loop(sim->s), 0);
    // Neither the end of a file nor a typed key changes a countdown of 1, so fast mode is still on
    // here.
    EXPECT_EQ(sim->s.tx.fast_countdown, 1);
    download("STOP.BAS");
    EXPECT_EQ(sim->s.tx.fast_countdown, 0);

    struct Sent {
        char code;
        std::int64_t strobe, hold;
    };
    // A file character is held for 17 strobes in both modes: 17 * 1001 normally, 17 * 10 = 170
    // when fast. The code field is a placeholder that add replaces with each character.
    const Sent normal_file{0, kDly, 17 * kDly}, fast_file{0, 10, 170};
    std::vector<Sent> expected;
    auto add = [&](const std::string& text, Sent timing) {
        for (const char c : text)
            expected.push_back({c, timing.strobe, timing.hold});
    };
    add("T", normal_file);          // t: no marker, countdown still off
    add("ABCDEFGHI", normal_file);  // nine characters count 10 down to 1
    add("XJKL", fast_file);         // x is ordinary: fast
    add("MT", fast_file);           // the next file starts fast; its T is no marker
    add("K", {0, 10, 10});          // a typed key: fast strobe and hold
    // X itself already has normal timing, so the countdown is cleared before the character is
    // sent, not after.
    add("XY", normal_file);         // X from a file clears the countdown

    const auto& keys = sim->device().keys();
    // An assertion and not an expectation, because the loop below indexes expected by the position
    // in keys and a longer keys would run past its end.
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].code, expected[i].code) << i;
        EXPECT_EQ(keys[i].strobe, expected[i].strobe) << i;
        EXPECT_EQ(keys[i].hold, expected[i].hold) << i;
    }
}

}  // namespace

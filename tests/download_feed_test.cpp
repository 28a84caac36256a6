// SPDX-License-Identifier: GPL-2.0-or-later
// The download feed's rules, each once: what a file of a kind gives the
// device, character by character. Every path that types a file or models
// typing one takes its characters from this feed.
#include "link/download_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/wire.h"

namespace {

// Bytes in memory; a key is waiting once `key_after` bytes were taken.
class Bytes : public ByteSource {
public:
    explicit Bytes(std::string text, std::size_t key_after = std::string::npos)
        : text_(std::move(text)), key_after_(key_after)
    {}
    int take() override { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : FEED_END; }
    std::uint64_t taken() const override { return pos_; }
    bool key_waiting() override { return pos_ >= key_after_; }

private:
    std::string text_;
    std::size_t key_after_;
    std::size_t pos_ = 0;
};

struct FeedCase {
    const char* name;
    FileKind kind;
    std::string file;
    std::string sent;  // the characters fed, in order
    FeedStep end = FeedStep::End;
    std::uint64_t end_offset = 0;  // Nul: where the 0 is
    std::string bad = "";          // the bytes named in bad references
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class Feed : public testing::TestWithParam<FeedCase> {};

TEST_P(Feed, GivesTheDeviceWhatTheRulesSay)
{
    const FeedCase& c = GetParam();
    FeedState state;
    state.user_vars[1] = 0x3C;
    state.user_vars[10] = 0xA7;
    Bytes source(c.file);
    std::string sent;
    std::string bad;
    Fed fed;
    while ((fed = feed_next(state, c.kind, source)).step == FeedStep::Char) {
        sent += static_cast<char>(fed.ch);
        if (fed.bad_reference)
            bad += fed.bad_variable == FEED_END ? '~' : static_cast<char>(fed.bad_variable);
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(fed.step, c.end);
    if (c.end == FeedStep::Nul) {
        EXPECT_EQ(fed.offset, c.end_offset);
    }
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(state.pending_char, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Feed,
    testing::Values(FeedCase{"CrLfAndLfEachEndALine", KIND_BAS, "A\r\nB\nC", "A\rB\rC"},
                    FeedCase{"CrCrLfGivesTwoCarriageReturns", KIND_BAS, "A\r\r\n", "A\r\r"},
                    FeedCase{"ACrBeforeAnythingElseIsDropped", KIND_BAS, "A\rB", "AB"},
                    FeedCase{"ReferenceGivesTwoDigits", KIND_APL, "$1", "3C"},
                    FeedCase{"ReferenceNameInLowerCase", KIND_APL, "$b", "00"},
                    FeedCase{"ReferenceNameTheFirstLowerCaseLetter", KIND_APL, "$a", "A7"},
                    // z is made upper case too, and names nothing; ` and { are no letters.
                    FeedCase{"ReferenceNameTheLastLowerCaseLetter", KIND_APL, "$z", "EE", FeedStep::End, 0, "Z"},
                    FeedCase{"ReferenceNamesBesideTheLetters", KIND_APL, "$`${", "EEEE", FeedStep::End, 0, "`{"},
                    FeedCase{"ReferenceNamingNothingGivesEE", KIND_APL, "$G.", "EE.", FeedStep::End, 0, "G"},
                    FeedCase{"ReferenceTakesTheLineEndRaw", KIND_APL, "$\n1", "EE1", FeedStep::End, 0, "\n"},
                    FeedCase{"ReferenceAtTheEnd", KIND_APL, "A$", "AEE", FeedStep::End, 0, "~"},
                    FeedCase{"NoReferencesOutsideApl", KIND_TUR, "$1", "$1"},
                    FeedCase{"NoReferencesInOtherKinds", KIND_OTHER, "$1\n", "$1\r"},
                    FeedCase{"AByteZeroEndsTheFile", KIND_APL, std::string("AB\nC\0D", 6), "AB\rC", FeedStep::Nul, 4},
                    FeedCase{"ByteZeroAfterACr", KIND_BAS, std::string("A\r\0B", 4), "A", FeedStep::Nul, 2},
                    FeedCase{"ControlZIsSent", KIND_BAS, "A\x1A", "A\x1A"},
                    FeedCase{"EightBitBytesAreFedAsTheyAre", KIND_APL, "\x8D\xE1", "\x8D\xE1"},
                    FeedCase{"MarkersAreTheMainLoops", KIND_TUR, "TAX", "TAX"}),
    [](const testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

TEST(Feed, AKeyEndsTheFileAndTheByteInHandIsLost)
{
    FeedState state;
    Bytes source("ABC", 2);
    EXPECT_EQ(feed_next(state, KIND_BAS, source).ch, 'A');
    EXPECT_EQ(feed_next(state, KIND_BAS, source).step, FeedStep::Key);
    EXPECT_EQ(source.taken(), 2u);  // the B was taken and dropped
}

TEST(Feed, ThePendingDigitOutlivesTheFile)
{
    FeedState state;
    state.user_vars[2] = 0x5A;
    Bytes first("$2");
    EXPECT_EQ(feed_next(state, KIND_APL, first).ch, '5');
    Bytes second("Q");
    EXPECT_EQ(feed_next(state, KIND_BAS, second).ch, 'A');
    EXPECT_EQ(feed_next(state, KIND_BAS, second).ch, 'Q');
}

TEST(Feed, EachCharacterNamesTheOffsetItCameFrom)
{
    FeedState state;
    Bytes source("A\r\n\x8D");
    std::vector<std::uint64_t> offsets;
    for (Fed fed; (fed = feed_next(state, KIND_BAS, source)).step == FeedStep::Char;)
        offsets.push_back(fed.offset);
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 2, 3}));
}

TEST(Markers, TStartsTheCountdownInATurFileAndXEndsFastModeInAny)
{
    struct Case {
        int ch;
        bool tur;
        int before;
        bool sent;
        int after;
    };
    for (const Case c : {Case{'T', true, 0, false, FAST_COUNTDOWN}, Case{'T', true, 1, false, FAST_COUNTDOWN},
                         Case{'T', false, 0, true, 0}, Case{'t', true, 0, true, 0}, Case{'X', true, 1, true, 0},
                         Case{'X', false, 4, true, 0}, Case{'x', false, 1, true, 1}, Case{'A', true, 3, true, 3}}) {
        int countdown = c.before;
        EXPECT_EQ(apply_markers(c.ch, c.tur, countdown), c.sent) << static_cast<char>(c.ch);
        EXPECT_EQ(countdown, c.after) << static_cast<char>(c.ch);
    }
}

}  // namespace

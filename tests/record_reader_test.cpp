// SPDX-License-Identifier: GPL-2.0-or-later
// The Intel HEX and S-record readers and writers, and which names they take.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "files/image_format.h"
#include "files/intel_hex.h"
#include "files/record_lines.h"
#include "files/srecord.h"
#include "image_dump.h"

namespace {

enum class Format { Intel, SRec };

struct RecordCase {
    const char* name;
    Format format;
    std::string text;
    std::string image;      // dump of the result; empty: an error
    unsigned line = 0;      // the line the error names
    std::string what = "";  // the error text
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordImage : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordImage, Reads)
{
    const RecordCase& c = GetParam();
    auto image = std::make_unique<Image>();
    ImageError error;
    const bool ok = c.format == Format::Intel ? read_intel_hex(c.text, *image, error)
                                              : read_srecord(c.text, *image, error);
    if (!c.image.empty()) {
        ASSERT_TRUE(ok) << error.line << ": " << error.what;
        EXPECT_EQ(dump(*image), c.image);
        return;
    }
    ASSERT_FALSE(ok) << dump(*image);
    EXPECT_EQ(error.line, c.line) << error.what;
    EXPECT_EQ(error.what, c.what);
}

constexpr Format I = Format::Intel;
constexpr Format S = Format::SRec;
const std::string kEnd = ":00000001FF\n";
const std::string kAB = ":0220000041425B\n";  // 41 42 at 2000

INSTANTIATE_TEST_SUITE_P(
    Good, RecordImage,
    testing::Values(
        RecordCase{"IntelData", I, kAB + kEnd, "2000-2001: 41 42"},
        RecordCase{"IntelCrLfLowerCaseAndEmptyLines", I, ":0220000041425b\r\n\r\n:00000001ff\r\n", "2000-2001: 41 42"},
        RecordCase{"IntelLastLineWithoutLineEnd", I, kAB + ":00000001FF", "2000-2001: 41 42"},
        RecordCase{"IntelWithoutEndRecord", I, kAB, "2000-2001: 41 42"},
        RecordCase{"IntelSegmentBase", I, ":020000020100FB\n:0100100041AE\n" + kEnd, "1010-1010: 41"},
        RecordCase{"IntelLinearBaseZeroAndStartAddresses", I,
                   ":020000040000FA\n:0400000300000000F9\n:0400000500000000F7\n" + kAB + kEnd, "2000-2001: 41 42"},
        RecordCase{"IntelLaterByteWins", I, kAB + ":01200000439C\n" + kEnd, "2000-2001: 43 42"},
        RecordCase{"IntelLastAddress", I, ":01FFFF0041C0\n" + kEnd, "FFFF-FFFF: 41"},
        RecordCase{"SRecS1", S, "S00900006C707465726D62\nS1052000414257\nS9030000FC\n", "2000-2001: 41 42"},
        RecordCase{"SRecS2S3", S, "S206002000414256\nS3070000200243444F\nS5030002FA\nS804000000FB\n",
                   "2000-2003: 41 42 43 44"},
        RecordCase{"SRecWithoutEnd", S, "S1052000414257", "2000-2001: 41 42"},
        RecordCase{"SRecS7", S, "S1052000414257\nS70500000000FA\n", "2000-2001: 41 42"}));

INSTANTIATE_TEST_SUITE_P(
    Bad, RecordImage,
    testing::Values(
        RecordCase{"IntelNoColon", I, kAB + "0220000041425B\n", "", 2, "not an Intel HEX record: \"0220000041425B\""},
        RecordCase{"IntelOddDigits", I, ":0220000041425\n", "", 1,
                   "not pairs of hex digits after \":\": \":0220000041425\""},
        RecordCase{"IntelNotHex", I, ":02200000414G5B\n", "", 1,
                   "not pairs of hex digits after \":\": \":02200000414G5B\""},
        RecordCase{"IntelTrailingBlank", I, ":0220000041425B \n", "", 1,
                   "not pairs of hex digits after \":\": \":0220000041425B \""},
        RecordCase{"IntelShort", I, ":00000001\n", "", 1, "too short for a record: \":00000001\""},
        RecordCase{"IntelLength", I, ":03200000414258\n", "", 1,
                   "the length 03 does not match the 2 data bytes of the record"},
        RecordCase{"IntelChecksum", I, kAB + ":0220020041425A\n", "", 2, "bad checksum 5A, the record's bytes give 59"},
        RecordCase{"IntelType", I, ":00000006FA\n", "", 1, "record type 06, not one of 00 to 05"},
        RecordCase{"IntelEndWithData", I, kAB + ":0100000100FE\n", "", 2, "an end record (01) with data"},
        RecordCase{"IntelAfterEnd", I, kEnd + kAB, "", 2, "a record after the end record"},
        RecordCase{"IntelSegmentLength", I, ":0100000201FC\n", "", 1, "a record of type 02 needs 2 data bytes, not 1"},
        RecordCase{"IntelStartLength", I, ":020000030000FB\n", "", 1, "a record of type 03 needs 4 data bytes, not 2"},
        RecordCase{"IntelPastFFFF", I, ":02FFFF0041427D\n", "", 1, "a byte at 10000, above FFFF"},
        RecordCase{"IntelLinearBase", I, ":020000040001F9\n" + kAB, "", 2, "a byte at 12000, above FFFF"},
        RecordCase{"IntelNoData", I, ":0000000000\n" + kEnd, "", 0, "holds no bytes"},
        RecordCase{"IntelEmpty", I, "", "", 0, "holds no bytes"},
        RecordCase{"SRecNotARecord", S, "s1052000414257\n", "", 1, "not an S-record: \"s1052000414257\""},
        RecordCase{"SRecS4", S, "S4052000414256\n", "", 1, "S4 is not a record type"},
        RecordCase{"SRecCount", S, "S1062000414256\n", "", 1, "the count 06, but 5 bytes follow it"},
        RecordCase{"SRecNoCount", S, "S1\n", "", 1, "the count is missing, but 0 bytes follow it"},
        RecordCase{"SRecChecksum", S, "S1052000414258\n", "", 1, "bad checksum 58, the record's bytes give 57"},
        RecordCase{"SRecTooShortForAddress", S, "S2030000FC\n", "", 1, "too short for the address of an S2 record"},
        RecordCase{"SRecWrongCount", S, "S1052000414257\nS5030002FA\n", "", 2,
                   "an S5 record counts 2 data records, there are 1 before it"},
        RecordCase{"SRecCountWithData", S, "S1052000414257\nS504000100FA\n", "", 2, "an S5 record with data"},
        RecordCase{"SRecEndWithData", S, "S1052000414257\nS904000000FB\n", "", 2, "an S9 record with data"},
        RecordCase{"SRecAfterEnd", S, "S9030000FC\nS1052000414257\n", "", 2, "a record after the end record"},
        RecordCase{"SRecPastFFFF", S, "S206010000414275\n", "", 1, "a byte at 10000, above FFFF"},
        RecordCase{"SRecHeaderOnly", S, "S00900006C707465726D62\nS9030000FC\n", "", 0, "holds no bytes"}));

// Only LF and CR LF end a line; a CR anywhere else, the very end of the
// file included, is a byte of its line, which no record allows.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, RecordImage,
    testing::Values(
        RecordCase{"IntelLf", I, kAB + kEnd, "2000-2001: 41 42"},
        RecordCase{"IntelCrLf", I, ":0220000041425B\r\n:00000001FF\r\n", "2000-2001: 41 42"},
        RecordCase{"IntelNoFinalLineEnd", I, kAB + ":00000001FF", "2000-2001: 41 42"},
        RecordCase{"IntelLoneCrInside", I, ":0220000041425B\r:00000001FF\n", "", 1,
                   "not pairs of hex digits after \":\": \":0220000041425B\r:00000001FF\""},
        RecordCase{"IntelLoneCrAtTheEnd", I, kAB + ":00000001FF\r", "", 2,
                   "not pairs of hex digits after \":\": \":00000001FF\r\""},
        RecordCase{"IntelLoneCrAfterTheLastLineEnd", I, kAB + "\r", "", 2, "not an Intel HEX record: \"\r\""},
        RecordCase{"SRecLf", S, "S1052000414257\nS9030000FC\n", "2000-2001: 41 42"},
        RecordCase{"SRecCrLf", S, "S1052000414257\r\nS9030000FC\r\n", "2000-2001: 41 42"},
        RecordCase{"SRecNoFinalLineEnd", S, "S1052000414257\nS9030000FC", "2000-2001: 41 42"},
        RecordCase{"SRecLoneCrInside", S, "S1052000414257\rS9030000FC\n", "", 1,
                   "not pairs of hex digits after \"S1\": \"S1052000414257\rS9030000FC\""},
        RecordCase{"SRecLoneCrAtTheEnd", S, "S1052000414257\nS9030000FC\r", "", 2,
                   "not pairs of hex digits after \"S9\": \"S9030000FC\r\""},
        RecordCase{"SRecLoneCrAfterTheLastLineEnd", S, "S1052000414257\n\r", "", 2, "not an S-record: \"\r\""}));

// DOS and CP/M tools end a file with one or more Ctrl-Z bytes (1A): taken
// after the end record, and nowhere else.
INSTANTIATE_TEST_SUITE_P(
    DosEndOfFile, RecordImage,
    testing::Values(
        RecordCase{"IntelAfterTheEnd", I, kAB + ":00000001FF\r\n\x1A", "2000-2001: 41 42"},
        RecordCase{"IntelAsALineAfterTheEnd", I, kAB + kEnd + "\x1A\r\n", "2000-2001: 41 42"},
        RecordCase{"IntelCpmPadding", I, kAB + kEnd + std::string(40, '\x1A'), "2000-2001: 41 42"},
        RecordCase{"SRecAfterTheEnd", S, "S1052000414257\nS9030000FC\n\x1A", "2000-2001: 41 42"},
        RecordCase{"IntelBeforeTheEnd", I, kAB + "\x1A\n" + kEnd, "", 2, "not an Intel HEX record: \"\x1A\""},
        RecordCase{"IntelWithoutAnEndRecord", I, kAB + "\x1A", "", 2, "not an Intel HEX record: \"\x1A\""},
        RecordCase{"IntelOnTheEndRecordsLine", I, kAB + ":00000001FF\x1A\n", "", 2,
                   "not pairs of hex digits after \":\": \":00000001FF\x1A\""},
        RecordCase{"IntelRecordAfterIt", I, kAB + kEnd + "\x1A\n" + kAB, "", 4, "a record after the end record"},
        RecordCase{"SRecBeforeTheEnd", S, "S1052000414257\n\x1A\nS9030000FC\n", "", 2, "not an S-record: \"\x1A\""}));

// A quote stops after 40 bytes, never inside a UTF-8 character.
INSTANTIATE_TEST_SUITE_P(
    Quotes, RecordImage,
    testing::Values(RecordCase{"CutBeforeACharacter", I, std::string(39, 'x') + "\xC3\xA9y\n", "", 1,
                               "not an Intel HEX record: \"" + std::string(39, 'x') + "...\""},
                    RecordCase{"CutAfterACharacter", I, std::string(38, 'x') + "\xC3\xA9y\n", "", 1,
                               "not an Intel HEX record: \"" + std::string(38, 'x') + "\xC3\xA9...\""},
                    RecordCase{"FortyBytesWhole", I, std::string(40, 'x') + "\n", "", 1,
                               "not an Intel HEX record: \"" + std::string(40, 'x') + "\""}));

// A record of count data bytes 00, 01, ... at 1000 whose length (Intel) or
// count (S1) byte is `length`.
std::string long_record(Format format, std::size_t count, unsigned length)
{
    std::vector<unsigned> bytes = {length, 0x10, 0x00};
    if (format == Format::Intel)
        bytes.push_back(0x00);
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<unsigned>(i & 0xFF));
    unsigned sum = 0;
    for (const unsigned b : bytes)
        sum += b;
    bytes.push_back(format == Format::Intel ? (0x100 - (sum & 0xFF)) & 0xFF : ~sum & 0xFF);
    std::string text = format == Format::Intel ? ":" : "S1";
    for (const unsigned b : bytes)
        text += hex2(b);
    return text + "\n";
}

TEST(LongRecords, TheLongestAreReadAndLongerOnesRefusedOnTheirLength)
{
    struct Case {
        Format format;
        std::size_t count;
        std::optional<Span> span;
        const char* what;
    } const cases[] = {
        {I, 255, Span{0x1000, 0x10FE}, ""},
        {S, 252, Span{0x1000, 0x10FB}, ""},
        {I, 300, std::nullopt, "the length FF does not match the 300 data bytes of the record"},
        {S, 300, std::nullopt, "the count FF, but 303 bytes follow it"},
    };
    for (const Case& c : cases) {
        const std::string text = long_record(c.format, c.count, 0xFF);
        auto image = std::make_unique<Image>();
        ImageError error;
        const bool ok = c.format == I ? read_intel_hex(text, *image, error) : read_srecord(text, *image, error);
        SCOPED_TRACE(text);
        if (!c.span) {
            ASSERT_FALSE(ok);
            EXPECT_EQ(error.line, 1u);
            EXPECT_EQ(error.what, c.what);
            continue;
        }
        ASSERT_TRUE(ok) << error.what;
        ASSERT_EQ(covered_spans(*image), std::vector<Span>{*c.span});
        for (std::size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(image->bytes[0x1000 + i], i & 0xFF) << i;
    }
}

TEST(RecordWriter, IntelHexOf16ByteRecords)
{
    std::uint8_t bytes[18];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(intel_hex_text(0xFFEE, bytes, sizeof bytes), ":10FFEE00000102030405060708090A0B0C0D0E0F8B\n"
                                                           ":02FFFE001011E0\n"
                                                           ":00000001FF\n");
}

TEST(RecordWriter, SRecordWithHeaderS1AndS9)
{
    const std::uint8_t bytes[] = {0x41, 0x42};
    EXPECT_EQ(srecord_text(0x2000, bytes, sizeof bytes), "S00900006C707465726D62\nS1052000414257\nS9030000FC\n");
}

TEST(RecordWriter, ReadsBackWhatItWrote)
{
    std::uint8_t bytes[40];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (const bool intel : {true, false}) {
        const std::string text = intel ? intel_hex_text(0x1234, bytes, sizeof bytes)
                                       : srecord_text(0x1234, bytes, sizeof bytes);
        auto image = std::make_unique<Image>();
        ImageError error;
        ASSERT_TRUE(intel ? read_intel_hex(text, *image, error) : read_srecord(text, *image, error)) << error.what;
        ASSERT_EQ(covered_spans(*image), (std::vector<Span>{{0x1234, 0x1234 + sizeof bytes - 1}}));
        EXPECT_TRUE(std::equal(bytes, bytes + sizeof bytes, image->bytes.begin() + 0x1234));
    }
}

TEST(ImageFormatOfName, ByExtension)
{
    const std::pair<const char*, ImageFormat> cases[] = {
        {"p.hex", ImageFormat::IntelHex},  {"P.HEX", ImageFormat::IntelHex}, {"p.Ihx", ImageFormat::IntelHex},
        {"p.ihex", ImageFormat::IntelHex}, {"p.srec", ImageFormat::SRecord}, {"P.S19", ImageFormat::SRecord},
        {"p.s28", ImageFormat::SRecord},   {"p.s37", ImageFormat::SRecord},  {"p.MoT", ImageFormat::SRecord},
        {"p.APL", ImageFormat::Apl},       {"p.apl", ImageFormat::Apl},      {"p.Apl", ImageFormat::None},
        {"p.bin", ImageFormat::Bin},       {"p.BIN", ImageFormat::Bin},      {"p.hexx", ImageFormat::None},
        {"p.s1", ImageFormat::None},       {"hex", ImageFormat::None},       {"d.hex/p", ImageFormat::None},
        {"p.TUR", ImageFormat::None},      {"p.txt", ImageFormat::None},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(image_format(name), format) << name;
}

}  // namespace

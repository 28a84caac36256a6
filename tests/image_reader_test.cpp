// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/bin_image.h"
#include "files/text_image.h"
#include "image_dump.h"
#include "temp_dir.h"

namespace {

struct AplCase {
    const char* name;
    // A std::string and not a const char*, because the ByteZero case has a zero byte within the
    // text.
    std::string text;
    std::string image;      // dump of the result; empty: an error
    // Counted from 1, blank lines included; 0 stands for an error of the whole text, such as one
    // that holds no bytes.
    unsigned line = 0;      // the line the error names
    const char* what = "";  // part of the error text
};

void PrintTo(const AplCase& c, std::ostream* os) { *os << c.name; }

class AplImage : public testing::TestWithParam<AplCase> {};

// PAGENO (variable 1) is 3C; every other variable is 0.
TEST_P(AplImage, ReadsAsTheDevice)
{
    const AplCase& c = GetParam();
    std::array<std::uint8_t, 16> vars{};
    // Gives the references a value that shows: "$1$b" reads as 3C followed by 00, the address
    // 3C00.
    vars[1] = 0x3C;
    // On the heap, as an image has a byte for each 16-bit address, which is a lot for a stack
    // frame.
    auto image = std::make_unique<Image>();
    ImageError error;
    const bool ok = parse_apl_image(c.text, vars, *image, error);
    if (!c.image.empty()) {
        ASSERT_TRUE(ok) << error.line << ": " << error.what;
        // The dump lists the covered spans as well as the bytes, so a byte placed at a wrong
        // address fails the comparison too.
        EXPECT_EQ(dump(*image), c.image);
        return;
    }
    ASSERT_FALSE(ok) << dump(*image);
    EXPECT_EQ(error.line, c.line) << error.what;
    EXPECT_NE(error.what.find(c.what), std::string::npos) << error.what;
}

// An address line sets where the next byte goes, so of two in a row the later counts. After FFFF
// the address wraps to 0000, and the dump, in address order, shows the wrapped byte 02 first. In
// LaterByteWins 2001 gets 02 and then 09, and keeps 09.
INSTANTIATE_TEST_SUITE_P(
    Good, AplImage,
    testing::Values(AplCase{"AsWritten", "1006\n: 01 02\n: 03 04 05\n", "1006-100A: 01 02 03 04 05"},
                    AplCase{"CrLf", "1006\r\n: 01 02\r\n: 03\r\n", "1006-1008: 01 02 03"},
                    AplCase{"AddressLinesInARow", "2000\n3000\n: AA\n", "3000-3000: AA"},
                    AplCase{"TwoPlaces", "3000\n: 02 03\n2000\n: 01\n", "2000-2000: 01; 3000-3001: 02 03"},
                    AplCase{"BlankLinesAndBlanks", "\n  2000  \n\n:01\t02\n \t\n\n", "2000-2001: 01 02"},
                    AplCase{"References", "$1$b\n: $1 $B $0\n", "3C00-3C02: 3C 00 00"},
                    AplCase{"WrapsPastFFFF", "FFFF\n: 01 02\n", "0000-0000: 02; FFFF-FFFF: 01"},
                    AplCase{"LaterByteWins", "2000\n: 01 02\n2001\n: 09\n", "2000-2001: 01 09"},
                    AplCase{"LowerCaseHex", "abc\n: ff 0a\n", "0ABC-0ABD: FF 0A"},
                    AplCase{"LastLineWithoutEnd", "2000\n: 01", "2000-2000: 01"},
                    AplCase{"CrCrLfIsAnEmptyLine", "2000\r\r\n: 01\r\n", "2000-2000: 01"},
                    AplCase{"EmptyDataLineBeforeAddress", ":\n2000\n: 01\n", "2000-2000: 01"}));

INSTANTIATE_TEST_SUITE_P(
    Bad, AplImage,
    testing::Values(
        AplCase{"OtherLine", "2000\n: 01\nU 2000 2010\n", "", 3, "neither an address nor a data line: \"U 2000 2010\""},
        AplCase{"FiveDigits", "12345\n", "", 1, "neither"}, AplCase{"TwoAddresses", "2000 3000\n", "", 1, "neither"},
        AplCase{"DataFirst", "\n: 01\n", "", 2, "data before any address line"},
        AplCase{"ShortByte", "2000\n: 01 2\n", "", 2, "not a byte of two hex digits: \"2\""},
        AplCase{"NotHex", "2000\n\n: 01 0G\n", "", 3, "\"0G\""},
        AplCase{"BadVariable", "2000\n: 01 $G\n", "", 2, "\"$\" followed by G names no variable"},
        AplCase{"ReferenceAtLineEnd", "2000\n: 01$\n: 02\n", "", 2, "followed by the line end"},
        AplCase{"ReferenceAtFileEnd", "2000\n: 01 $", "", 2, "followed by the end of the file"},
        AplCase{"ByteZero", std::string("2000\n\n\n: 01\0\n", 13), "", 4, "byte 0"},
        AplCase{"ControlCharacter", "2000\n: 01\x1A\n", "", 2, "not text (1A)"},
        AplCase{"EighthBitSet", "2000\n: \xB1\x32\n", "", 2, "not text (B1)"},
        AplCase{"LoneCrJoinsLines", "2000\r: 01\r", "", 1, "neither"}, AplCase{"Empty", "", "", 0, "holds no bytes"},
        AplCase{"AddressOnly", "2000\n\n", "", 0, "holds no bytes"}));

struct BinCase {
    const char* name;
    // The address of the first byte of data; the others follow one by one.
    std::uint16_t first;
    std::string data;
    std::string image;  // empty: an error
};

void PrintTo(const BinCase& c, std::ostream* os) { *os << c.name; }

class BinImage : public testing::TestWithParam<BinCase> {};

TEST_P(BinImage, PlacesTheBytes)
{
    const BinCase& c = GetParam();
    auto image = std::make_unique<Image>();
    ImageError error;
    const bool ok = parse_bin_image(c.data, c.first, *image, error);
    // An image is expected exactly when the parse succeeds. On an error the line must stay 0, as
    // raw bytes have no lines to name.
    EXPECT_EQ(ok, !c.image.empty()) << error.what;
    if (ok)
        EXPECT_EQ(dump(*image), c.image);
    else
        EXPECT_EQ(error.line, 0u);
}

// Two bytes from FFFE end at FFFF and fit; from FFFF the second would need address 10000 and the
// data is refused, where APL text would wrap. The length 3 keeps the zero byte, and the line feed
// is stored as a plain 0A.
INSTANTIATE_TEST_SUITE_P(Cases, BinImage,
                         testing::Values(BinCase{"AtAnAddress", 0x4000, std::string("a\0\n", 3), "4000-4002: 61 00 0A"},
                                         BinCase{"UpToFFFF", 0xFFFE, "ab", "FFFE-FFFF: 61 62"},
                                         BinCase{"PastFFFF", 0xFFFF, "ab", ""}, BinCase{"Empty", 0x1000, "", ""}));

TEST(BinImage, TheWholeAddressSpace)
{
    auto image = std::make_unique<Image>();
    ImageError error;
    // The largest data that fits: it must give one span, whose last address FFFF is inclusive.
    ASSERT_TRUE(parse_bin_image(std::string(kAddressSpace, 'x'), 0, *image, error));
    EXPECT_EQ(covered_spans(*image), (std::vector<Span>{{0x0000, 0xFFFF}}));
}

struct ReadCase {
    const char* name;
    const char* file;
    // Without a value the file is parsed as APL text; with one its raw bytes are placed from that
    // address, whatever its extension.
    std::optional<std::uint16_t> first;
    ImageRead result;
    std::string message;  // the whole text on err
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadImage : public testing::TestWithParam<ReadCase> {};

// The folder holds P.APL ("2000", ": 01", "U 1 2") and a folder D.APL.
TEST_P(ReadImage, NamesTheFile)
{
    const ReadCase& c = GetParam();
    TempDir dir;
    TempDir::write("P.APL", "2000\n: 01\nU 1 2\n");
    ASSERT_EQ(mkdir("D.APL", 0755), 0);
    auto image = std::make_unique<Image>();
    // Stands in for stderr, so that the message can be read back and compared whole.
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(read_image(c.file, c.first, {}, *image, err), c.result);
    std::string text(256, '\0');
    // C requires a repositioning between writing to a stream and reading from it; this one also
    // goes back to the start of the message.
    std::rewind(err);
    text.resize(std::fread(text.data(), 1, text.size(), err));
    std::fclose(err);
    EXPECT_EQ(text, c.message);
}

// P.APL has 5 + 5 + 6 = 16 bytes. From FFF8 just eight fit, so BinPastFFFF is refused, while AsBin
// accepts the same file from 0100 despite the line that is wrong as APL text.
INSTANTIATE_TEST_SUITE_P(Cases, ReadImage,
                         testing::Values(ReadCase{"Malformed", "P.APL", std::nullopt, ImageRead::NotImage,
                                                  "*** P.APL:3: neither an address nor a data line: \"U 1 2\"\n"},
                                         ReadCase{"AsBin", "P.APL", 0x100, ImageRead::Ok, ""},
                                         ReadCase{"Missing", "NONE.APL", std::nullopt, ImageRead::CannotRead,
                                                  "*** Cannot read NONE.APL: No such file or directory\n"},
                                         ReadCase{"Folder", "D.APL", std::nullopt, ImageRead::CannotRead,
                                                  "*** Cannot read D.APL: Is a directory\n"},
                                         ReadCase{"BinPastFFFF", "P.APL", 0xFFF8, ImageRead::NotImage,
                                                  "*** P.APL: 16 bytes from FFF8 run past FFFF\n"}));

}  // namespace

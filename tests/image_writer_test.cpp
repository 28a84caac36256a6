// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_menu.h"

namespace {

struct ImageCase {
    const char* name;
    std::uint16_t from;
    std::uint16_t to;
    const char* file;   // the chosen name: its extension gives the kind
    std::string image;  // the file's whole contents; empty: the raw bytes of rx_buf
};

// gtest finds this by argument-dependent lookup when it prints a parameter, so it has to stay in
// the same namespace as ImageCase.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class WriteImage : public testing::TestWithParam<ImageCase> {};

// Takes the length from the stream position, so f must still stand where the writing ended. The
// rewind also permits reading from a stream last used for writing, and a short read shows up as a
// shorter string.
std::string written(std::FILE* f)
{
    std::fflush(f);
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

// rx_buf holds 01 02 03 ... (byte i is i + 1, kept to eight bits).
TEST_P(WriteImage, Contents)
{
    const ImageCase& c = GetParam();
    auto rx = std::make_unique<RxBlock>();
    for (std::size_t i = 0; i < rx->rx_buf.size(); ++i)
        rx->rx_buf[i] = static_cast<std::uint8_t>(i + 1);
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(write_image_as(c.from, c.to, f, saved_format(classify(c.file)), *rx));
    const std::string got = written(f);
    std::fclose(f);
    if (!c.image.empty()) {
        EXPECT_EQ(got, c.image);
        return;
    }
    // Both ends belong to the range: 0x4000 to 0xFFFF is 0xBFFF + 1 = 0xC000 bytes.
    const std::size_t length = static_cast<std::size_t>(c.to - c.from) + 1;
    ASSERT_EQ(got.size(), length);
    EXPECT_EQ(got, std::string(rx->rx_buf.begin(), rx->rx_buf.begin() + static_cast<std::ptrdiff_t>(length)));
}

// The text form breaks lines where the address is a multiple of eight, not after eight bytes. From
// 0x1006 the first line holds 0x1006 and 0x1007, and the next starts at 0x1008. From 0x0FFF the
// first line has a single byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteImage,
    testing::Values(ImageCase{"AplShortFirstLine", 0x1006, 0x100A, "X.APL", "1006\n: 01 02\n: 03 04 05\n"},
                    ImageCase{"AplOneByte", 0x2000, 0x2000, "X.APL", "2000\n: 01\n"},
                    ImageCase{"AplEndsAtFFFF", 0xFFF8, 0xFFFF, "X.APL", "FFF8\n: 01 02 03 04 05 06 07 08\n"},
                    ImageCase{"AplSeveralLines", 0x0FFF, 0x1011, "X.APL",
                              "0FFF\n: 01\n: 02 03 04 05 06 07 08 09\n: 0A 0B 0C 0D 0E 0F 10 11\n: 12 13\n"},
                    ImageCase{"AplLowerCase", 0x1006, 0x100A, "x.apl", "1006\n: 01 02\n: 03 04 05\n"},
                    ImageCase{"AplMixedCaseIsBinary", 0x1006, 0x100A, "x.Apl", ""},
                    ImageCase{"BinLargest", 0x4000, 0xFFFF, "X.BIN", ""},
                    ImageCase{"BinOneByte", 0xFFFF, 0xFFFF, "x.bin", ""},
                    ImageCase{"NoExtensionIsBinary", 0x1006, 0x100A, "IMAGE", ""},
                    ImageCase{"TurIsBinary", 0x1006, 0x100A, "X.TUR", ""}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(WriteImage, RefusesARangeTheBufferCannotHold)
{
    auto rx = std::make_unique<RxBlock>();
    std::FILE* f = std::tmpfile();
    // 0x0000 to 0xFFFF would be 0x10000 bytes. This range and the reversed one below must be
    // refused before anything reaches the file, which the check for empty contents confirms.
    EXPECT_FALSE(write_image_as(0x0000, 0xFFFF, f, saved_format(KIND_BIN), *rx));
    EXPECT_FALSE(write_image_as(0x2001, 0x2000, f, saved_format(KIND_APL), *rx));
    EXPECT_EQ(written(f), "");
    std::fclose(f);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The device monitor's grammar, which the simulated device and verify's
// model of a download both read lines with.
#include "platform/monitor_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds single lines to read_monitor_line and compares the whole result. A LineCase holds the
// input and the expected fields, the Lines table supplies the cases, and one parameterised test
// runs them all; quoted_line, whose form of quoting the expected reasons show, is tested by itself
// at the end. Fields left out of a case default to zero or empty and are still compared, so a case
// that names only a kind also demands no address, no bytes and no reason.
struct LineCase {
    const char* name;
    std::string line;
    MonitorLineKind kind;
    std::uint16_t address = 0;
    std::uint16_t last = 0;
    std::vector<std::uint8_t> bytes = {};
    std::string why = "";
};

// The name stands in for the fields in failure messages. The table's generator uses it as the test
// suffix too, so names must be unique and made of letters, digits or underscores.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MonitorGrammar : public testing::TestWithParam<LineCase> {};

TEST_P(MonitorGrammar, ReadsTheLineAsTheDeviceDoes)
{
    const LineCase& c = GetParam();
    const MonitorLine m = read_monitor_line(c.line);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.address, c.address);
    EXPECT_EQ(m.last, c.last);
    EXPECT_EQ(m.bytes, c.bytes);
    EXPECT_EQ(m.why, c.why);
}

// A colon and 254 blanks, 255 characters in all: the longest line still read, as a data line
// without bytes. One more blank makes 256 and the line is ignored.
const std::string k255 = ":" + std::string(254, ' ');

// A line counts as a whole or not at all: ": 01 2" yields no bytes although 01 is good. An upload
// request is put in order, so "U 2010 1000" gives address 0x1000 and last 0x2010. Hex digits are
// taken in either case, but the U must be a capital.
INSTANTIATE_TEST_SUITE_P(
    Lines, MonitorGrammar,
    testing::Values(LineCase{"Empty", "", MonitorLineKind::Empty},
                    LineCase{"BlanksOnly", " \t ", MonitorLineKind::Empty},
                    LineCase{"AddressWithBlanksAround", " 2a0F\t", MonitorLineKind::Address, 0x2A0F},
                    LineCase{"ShortAddress", "7", MonitorLineKind::Address, 0x0007},
                    LineCase{"FiveDigitsAreNoAddress",
                             "12345",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "neither an address nor a data line: \"12345\""},
                    LineCase{"TwoAddressesAreNone",
                             "12 34",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "neither an address nor a data line: \"12 34\""},
                    LineCase{"Data", ": 01 fE", MonitorLineKind::Data, 0, 0, {0x01, 0xFE}},
                    LineCase{"DataWithoutTheFirstBlank", ":01 02", MonitorLineKind::Data, 0, 0, {0x01, 0x02}},
                    LineCase{"ColonAlone", ":", MonitorLineKind::Data},
                    LineCase{"OneDigitIsNoByte",
                             ": 01 2",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "not a byte of two hex digits: \"2\""},
                    LineCase{"UploadRequestSwapped", "U 2010 1000", MonitorLineKind::Upload, 0x1000, 0x2010},
                    LineCase{"UploadRequestNeedsTwoAddresses",
                             "U 2010",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "neither an address nor a data line: \"U 2010\""},
                    LineCase{"LowerCaseUIsNoRequest",
                             "u 1 2",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "neither an address nor a data line: \"u 1 2\""},
                    LineCase{"TheLongestLineIsRead", k255, MonitorLineKind::Data},
                    LineCase{"ALongerLineIsIgnored",
                             k255 + " ",
                             MonitorLineKind::Ignored,
                             0,
                             0,
                             {},
                             "a line of 256 characters, longer than the device's 255: \":" + std::string(39, ' ') +
                                 "...\""}),
    [](const testing::TestParamInfo<LineCase>& i) { return std::string(i.param.name); });

// Forty characters are quoted whole; from the forty-first on the text is replaced by three dots,
// which stand inside the closing quote.
TEST(Quoted, CutsAfterFortyCharacters)
{
    EXPECT_EQ(quoted_line("RUN"), "\"RUN\"");
    EXPECT_EQ(quoted_line(std::string(40, 'A')), "\"" + std::string(40, 'A') + "\"");
    EXPECT_EQ(quoted_line(std::string(41, 'A')), "\"" + std::string(40, 'A') + "...\"");
}

}  // namespace

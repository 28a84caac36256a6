// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string contents(std::FILE* f)
{
    std::fflush(f);
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    return text;
}

struct ReportCase {
    const char* name;
    std::vector<Span> spans;             // the image: byte a is a & 0xFF
    std::vector<std::uint16_t> changed;  // device addresses that hold 5A instead
    std::set<std::size_t> failing;       // blocks that do not arrive intact
    int status;
    std::string output;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, Text)
{
    const ReportCase& c = GetParam();
    auto image = std::make_unique<Image>();
    for (const Span& s : c.spans)
        for (std::uint32_t a = s.first; a <= s.last; ++a) {
            image->bytes[a] = static_cast<std::uint8_t>(a);
            image->covered[a] = true;
        }
    std::vector<std::uint8_t> memory(kAddressSpace);
    for (std::size_t a = 0; a < memory.size(); ++a)
        memory[a] = static_cast<std::uint8_t>(a);
    for (const std::uint16_t a : c.changed)
        memory[a] = 0x5A;
    const std::vector<ReadBlock> blocks = plan_blocks(covered_spans(*image), read_cost(400ms));
    std::size_t index = 0;
    const BlockReader reader = [&](const ReadBlock& b) {
        if (c.failing.count(index++) != 0)
            return BlockRead{3, nullptr};
        return BlockRead{0, memory.data() + b.first};
    };
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(verify_blocks(*image, blocks, reader, out), c.status);
    EXPECT_EQ(contents(out), c.output);
    std::fclose(out);
}

std::string sixteen_differences()
{
    std::string text = "Verifying 2000-2013: 20 bytes\n";
    char line[40];
    for (unsigned a = 0x2000; a < 0x2010; ++a) {
        std::snprintf(line, sizeof line, "%.4X: device 5A, file %.2X\n", a, a & 0xFF);
        text += line;
    }
    return text + "Read 1 block, 256 bytes of memory.\n17 of 20 bytes differ.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    testing::Values(
        ReportCase{"AllEqual",
                   {{0x2004, 0x2033}},
                   {},
                   {},
                   0,
                   "Verifying 2004-2033: 48 bytes\nRead 1 block, 252 bytes of memory.\n"
                   "48 bytes verified, all equal.\n"},
        ReportCase{"OneByte",
                   {{0x3000, 0x3000}},
                   {},
                   {},
                   0,
                   "Verifying 3000-3000: 1 byte\nRead 1 block, 256 bytes of memory.\n1 byte verified, all equal.\n"},
        ReportCase{"ThreeDiffer",
                   {{0x2004, 0x2033}},
                   {0x2010, 0x2011, 0x2033},
                   {},
                   3,
                   "Verifying 2004-2033: 48 bytes\n2010: device 5A, file 10\n2011: device 5A, file 11\n"
                   "2033: device 5A, file 33\nRead 1 block, 252 bytes of memory.\n3 of 48 bytes differ.\n"},
        ReportCase{"AtMostSixteenLines",
                   {{0x2000, 0x2013}},
                   {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B,
                    0x200C, 0x200D, 0x200E, 0x200F, 0x2010},
                   {},
                   3,
                   sixteen_differences()},
        ReportCase{"TwoSpansOneBlock",
                   {{0x2000, 0x2001}, {0x2100, 0x2100}},
                   {0x2100},
                   {},
                   3,
                   "Verifying 2000-2001: 2 bytes\nVerifying 2100-2100: 1 byte\n2100: device 5A, file 00\n"
                   "Read 1 block, 512 bytes of memory.\n1 of 3 bytes differ.\n"},
        ReportCase{"EqualButABlockFailed",
                   {{0x1000, 0x1001}, {0x8000, 0x8002}},
                   {},
                   {1},
                   3,
                   "Verifying 1000-1001: 2 bytes\nVerifying 8000-8002: 3 bytes\n"
                   "Read 1 block, 256 bytes of memory.\n2 bytes verified, all equal.\n"
                   "*** 3 bytes not verified: their block did not arrive intact.\n"},
        ReportCase{"EveryBlockFailed",
                   {{0x1000, 0x1001}},
                   {},
                   {0},
                   3,
                   "Verifying 1000-1001: 2 bytes\nRead 0 blocks, 0 bytes of memory.\n"
                   "*** 2 bytes not verified: their block did not arrive intact.\n"}));

// A reader that stops (the port lost, the script missing) ends the
// verification with its status and no summary.
TEST(Report, ReaderStops)
{
    auto image = std::make_unique<Image>();
    image->covered[0x1000] = image->covered[0x9000] = true;
    const std::vector<ReadBlock> blocks = plan_blocks(covered_spans(*image), read_cost(400ms));
    ASSERT_EQ(blocks.size(), 2u);
    int calls = 0;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(verify_blocks(
                  *image, blocks,
                  [&](const ReadBlock&) {
                      ++calls;
                      return BlockRead{4, nullptr};
                  },
                  out),
              4);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(contents(out), "Verifying 1000-1000: 1 byte\n");
    std::fclose(out);
}

}  // namespace

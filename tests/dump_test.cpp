// SPDX-License-Identifier: GPL-2.0-or-later
// --dump: the range read back as --upload reads it and shown as
// `hexdump -C -v` shows a file, through the writer and through the binary.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/hex_dump.h"
#include "given_dly.h"
#include "platform/hex_value.h"
#include "shell_run.h"
#include "temp_dir.h"

namespace {

TEST(HexDump, RowsOfSixteenFromTheFirstAddress)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i == 0 ? 'L' : i == 1 ? 0x7F : i == 2 ? ' ' : i + 0x5E));
    EXPECT_EQ(hex_dump_text(0x2004, bytes.data(), bytes.size()),
              "00002004  4c 7f 20 61 62 63 64 65  66 67 68 69 6a 6b 6c 6d  |L. abcdefghijklm|\n"
              "00002014  6e 6f 70 71                                       |nopq|\n"
              "00002018\n");
    const std::uint8_t one = 0xFF;
    EXPECT_EQ(hex_dump_text(0xFFFF, &one, 1), "0000ffff  ff                                                |.|\n"
                                              "00010000\n");
}

TEST(HexDump, RepeatedRowsAreAllShown)
{
    const std::vector<std::uint8_t> zeros(48, 0);
    const std::string row = "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n";
    EXPECT_EQ(hex_dump_text(0, zeros.data(), zeros.size()),
              "00000000" + row + "00000010" + row + "00000020" + row + "00000030\n");
}

// The same bytes through hexdump itself, at offsets and lengths that end
// rows early, late and on the boundary.
TEST(HexDump, ShowsWhatHexdumpShows)
{
    if (!have_tool("hexdump"))
        GTEST_SKIP() << "hexdump is not installed (Debian package bsdextrautils)";
    TempDir dir;
    std::string memory;
    for (int i = 0; i < 0x200; ++i)
        memory += static_cast<char>((i * 37 + 11) & 0xFF);
    TempDir::write("memory.bin", memory);
    for (const auto& [first, length] : {std::pair{0, 1}, {0, 16}, {3, 5}, {0x17, 0x11}, {0x100, 0xFF}, {0x1F0, 0x10}}) {
        const std::string command =
            "hexdump -C -v -s " + std::to_string(first) + " -n " + std::to_string(length) + " memory.bin >hexdump.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory.data()) + first;
        EXPECT_EQ(hex_dump_text(static_cast<std::uint32_t>(first), bytes, static_cast<std::size_t>(length)),
                  TempDir::read("hexdump.txt"))
            << first << " " << length;
    }
}

Outcome sim(const TempDir& dir, const std::string& args)
{
    return shell(dir, "'" + std::string(LPTERM_SIM_BINARY) + "' " + kGivenDly + " " + args + " </dev/null");
}

// The bytes of a dump's rows, read back from the text.
std::string bytes_of_dump(const std::string& text)
{
    std::string bytes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string row = text.substr(at, end - at);
        at = end + 1;
        const std::size_t bar = row.find('|');
        if (row.size() < 10 || bar == std::string::npos)
            continue;
        for (std::size_t i = 10; i + 1 < bar; i += 3) {
            if (row[i] == ' ')
                ++i;
            if (hex_value(row[i]) >= 0 && hex_value(row[i + 1]) >= 0)
                bytes += static_cast<char>(hex_value(row[i]) * 16 + hex_value(row[i + 1]));
        }
    }
    return bytes;
}

// A dump after the download shows the downloaded text; quiet or not, the
// rows come after the upload's own messages, and nothing is saved.
TEST(Dump, ShowsTheRangeReceived)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    TempDir::write("T.APL", "2004\n: 48 65 6C 6C 6F 2C 20 64 65 76 69 63 65 21 0A 00 01\n");
    for (const std::string flags : {"-q", ""}) {
        const Outcome r = sim(dir, flags + " --send T.APL --dump 2004:2014");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string rows = "00002004  48 65 6c 6c 6f 2c 20 64  65 76 69 63 65 21 0a 00  |Hello, device!..|\n"
                                 "00002014  01                                                |.|\n"
                                 "00002015\n";
        EXPECT_TRUE(r.out.ends_with("Checksum OK!\n" + rows)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(std::system(
                  ("test \"$(ls '" + dir.path() + "')\" = \"$(printf 'T.APL\\nUPLOAD.APL\\nerr\\nout')\"").c_str()),
              0);
}

// What a dump shows is what an upload of the same range in the same run saves.
TEST(Dump, TheBytesShownAreTheBytesReceived)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    const Outcome r = sim(dir, "-q --dump 00F0:0210 --upload 00F0:0210:M.BIN");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string dump = r.out.substr(r.out.find("00000"), r.out.find("000211\n") + 7 - r.out.find("00000"));
    EXPECT_EQ(bytes_of_dump(dump), TempDir::read("M.BIN"));
    EXPECT_EQ(TempDir::read("M.BIN").size(), 0x121u);
}

// The script, its checks and the statuses are the upload's.
TEST(Dump, FailsAsAnUploadFails)
{
    TempDir dir;
    Outcome r = sim(dir, "-q --dump 2000:2001");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("UPLOAD.APL"), std::string::npos) << r.err;
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4");  // no line end: the device never acts on it
    r = sim(dir, "-q --dump 2000:2001");
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(r.out.find("00002000"), std::string::npos) << r.out;
    r = sim(dir, "-q --dump 2000:2001:OUT.BIN");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "lpterm-sim: bad value '2000:2001:OUT.BIN' for '--dump': FIRST:LAST and nothing after: a dump "
                     "goes to standard output (--upload saves a file)\nTry 'lpterm-sim --help'.\n");
}

}  // namespace

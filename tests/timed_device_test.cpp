// SPDX-License-Identifier: GPL-2.0-or-later
// The device model behind QEMU's port (tests/qemu/timed_device.h): it judges
// levels by their time, not by counting accesses, so a strobe is one write
// up and one down.
#include "tests/qemu/timed_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/receiver.h"

namespace {
constexpr std::int64_t kMs = 1'000'000;

class TimedDeviceTest : public ::testing::Test {
protected:
    std::FILE* record = std::tmpfile();
    std::vector<BlockFault> faults;
    std::int64_t t = 0;

    ~TimedDeviceTest() override { std::fclose(record); }

    // One character as lpterm sends it from a file, each level one write.
    void key(TimedDevice& d, char c, std::int64_t strobe = kMs)
    {
        const auto code = static_cast<std::uint8_t>(c);
        d.write_data(code, t);
        d.write_data(code | 0x80, t += 10'000);
        d.write_data(code, t += strobe);
        t += c == '\r' ? 195 * kMs : 17 * kMs;
    }
    void line(TimedDevice& d, const std::string& text)
    {
        for (const char c : text)
            key(d, c);
        key(d, '\r');
    }
    // The PC's side of a block: wait for the phase, take the nibble,
    // acknowledge (lines driven at 0, then released). Stops at released lines.
    std::vector<std::uint8_t> receive(TimedDevice& d)
    {
        d.write_data(0, t += 1000);
        d.set_direction(true, t += 1000);
        std::vector<std::uint8_t> bytes;
        std::uint8_t expected = 0x10, acc = 0;
        for (;;) {
            const std::uint8_t v = d.read_data(t += 1000);
            if ((v & 0x30) != expected)
                return bytes;
            acc = static_cast<std::uint8_t>(acc << 4 | (v & 0x0F));
            if (expected == 0x20)
                bytes.push_back(acc);
            expected ^= 0x30;
            d.set_direction(false, t += 1000);
            d.set_direction(true, t += 100'000);
        }
    }
    // receive, then the lines driven again, as the pulse after it does.
    std::vector<std::uint8_t> fetch(TimedDevice& d)
    {
        std::vector<std::uint8_t> bytes = receive(d);
        d.set_direction(false, t += 1000);
        return bytes;
    }
    std::string recorded(TimedDevice& d, const std::string& kind)
    {
        d.finish(t += kMs);
        std::string out;
        char buf[256];
        std::rewind(record);
        while (std::fgets(buf, sizeof buf, record) != nullptr)
            if (std::string(buf).rfind(kind + " ", 0) == 0)
                out += buf;
        return out;
    }
};

TEST_F(TimedDeviceTest, LinesAreTakenWithTheirShortestStrobeAndHold)
{
    TimedDevice d(record, faults);
    line(d, "3000");
    d.write_data(0xAA, t);  // a probe's pattern: shorter than a strobe, a glitch
    d.write_data(0, t += 200'000);
    line(d, ": 01 02");
    d.write_data(0xAA, t);  // as long as a strobe: a "*" key
    d.write_data(0, t += 2 * kMs);
    line(d, "3000");
    // The last carriage return holds until the record ends, a millisecond on.
    EXPECT_EQ(recorded(d, "line"), "line address 1000 17000 195000 3000\n"
                                   "line data 1000 17000 195000 : 01 02\n"
                                   "line ignored 1000 0 196000 *3000\n");
}

TEST_F(TimedDeviceTest, AnUploadRequestSendsTheBlockAtTheRelease)
{
    TimedDevice d(record, faults);
    line(d, "30F0");
    line(d, ": 01 02");
    line(d, "U 30F0 30F1");
    const std::vector<std::uint8_t> got = fetch(d);
    ASSERT_EQ(got.size(), 18u);
    std::vector<std::uint8_t> want{0x01, 0x02};
    for (unsigned a = 0x30F2; a <= 0x30FF; ++a)
        want.push_back(static_cast<std::uint8_t>((a >> 8) ^ (a & 0xFF)));
    const std::uint16_t check = check_value(want.data(), want.size());
    want.push_back(static_cast<std::uint8_t>(check >> 8));
    want.push_back(static_cast<std::uint8_t>(check & 0xFF));
    EXPECT_EQ(got, want);
    EXPECT_EQ(recorded(d, "block"), "block 30F0 30F1 36 36 none\n");
}

TEST_F(TimedDeviceTest, FaultsStopTheBlockOrChangeAByte)
{
    ASSERT_TRUE(parse_block_faults("stop:7000:5, flip:7100:0", faults));
    TimedDevice d(record, faults);
    line(d, "U 7000 7000");
    EXPECT_EQ(fetch(d).size(), 2u);  // five nibbles: the third byte is cut off
    line(d, "U 7100 7100");
    const std::vector<std::uint8_t> got = fetch(d);
    ASSERT_EQ(got.size(), 258u);
    EXPECT_EQ(got[0], (0x71 ^ 0x00) ^ 0x01);
    EXPECT_EQ(recorded(d, "block"), "block 7000 7000 5 516 stop:5\nblock 7100 7100 516 516 flip:0\n");
}

TEST_F(TimedDeviceTest, AnAcknowledgeWithTheLinesNotAtZeroEndsTheBlock)
{
    TimedDevice d(record, faults);
    line(d, "U 2000 2000");
    d.write_data(0, t += 1000);
    d.set_direction(true, t += 1000);
    EXPECT_EQ(d.read_data(t += 1000) & 0x30, 0x10);
    d.write_data(0x55, t += 1000);  // the latch, while released
    d.set_direction(false, t += 1000);
    d.set_direction(true, t += 100'000);
    EXPECT_EQ(d.read_data(t += 1000), 0xFF);
}

TEST(BlockFaults, BadTextIsRefused)
{
    for (const char* text : {"stop:7000", "halt:7000:1", "stop:70000:1", "stop:7000:x", "flip:7000:-1"}) {
        std::vector<BlockFault> faults;
        EXPECT_FALSE(parse_block_faults(text, faults)) << text;
    }
}
}  // namespace

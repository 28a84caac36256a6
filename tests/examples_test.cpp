// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"

namespace {

// F3 of one of the sample files into the simulated device.
std::unique_ptr<SimSession> download_example(const std::string& name)
{
    const std::string text = TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/" + name);
    EXPECT_FALSE(text.empty()) << name;
    // The copy keeps its name, as that name is typed below to answer the question F3 asks.
    TempDir::write(name, text);
    auto sim = make_sim();
    sim->ready();
    sim->keys.press(scan::F3);
    sim->keys.line(name);
    EXPECT_EQ(run_main_loop(sim->s), 0);
    EXPECT_EQ(sim->err.text(), "");
    return sim;
}

TEST(Examples, TurFileStoresItsBytesPartlyFast)
{
    TempDir dir;
    auto sim = download_example("FAST.TUR");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sim->device().peek(static_cast<std::uint16_t>(0x3000 + i)), i + 1) << i;
    // Sixteen bytes from 0x3000 end at 0x300F, which leaves the monitor at the address after them.
    EXPECT_EQ(sim->device().address(), 0x3010);
    int fast = 0;
    // A strobe of 10 marks a key sent in fast mode; a normal one has 1001, as the last key shows.
    for (const KeyRecord& k : sim->device().keys())
        fast += k.strobe == 10;
    EXPECT_GT(fast, 20);
    EXPECT_EQ(sim->device().keys().back().strobe, 1001);  // the X ended fast mode
    EXPECT_EQ(sim->s.tx.fast_countdown, 0);
}

TEST(Examples, BasFileIsIgnoredByTheMonitorAndKeepsItsDollars)
{
    TempDir dir;
    auto sim = download_example("HELLO.BAS");
    EXPECT_NE(sim->device().typed().find("$1 STAYS $1"), std::string::npos);
    // The file's last key is held for the line delay: 390 times 1001, the same 1001 as a normal
    // strobe, makes 390390.
    EXPECT_EQ(sim->device().keys().back().hold, 390 * 1001);
    // Address and memory still at zero show that no line was taken as an address or as data.
    EXPECT_EQ(sim->device().address(), 0);
    EXPECT_EQ(sim->device().peek(0x0000), 0x00);
}

TEST(Examples, UploadScriptIsOneLine)
{
    EXPECT_EQ(TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/examples/UPLOAD.APL"), "U $3$2 $5$4\n");
}

}  // namespace

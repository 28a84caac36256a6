// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/main_loop.h"

#include <gtest/gtest.h>

#include "sim_session.h"

namespace {

TEST(MainLoop, TypedKeysReachTheDeviceAndEcho)
{
    auto sim = make_sim();
    sim->ready();
    sim->keys.type("hi 1\r");
    EXPECT_EQ(run_main_loop(sim->s), 0);  // the script ends
    EXPECT_EQ(sim->device().typed(), "HI 1\r");
    EXPECT_EQ(sim->out.text(), "HI 1\n");
    for (const KeyRecord& k : sim->device().keys())
        EXPECT_EQ(k.hold, 1001);
}

struct ExtendedCase {
    int scan;
    std::string sent;
};

void PrintTo(const ExtendedCase& c, std::ostream* os) { *os << "scan 0x" << std::hex << c.scan; }

class ExtendedKey : public testing::TestWithParam<ExtendedCase> {};

TEST_P(ExtendedKey, Translation)
{
    auto sim = make_sim();
    sim->ready();
    sim->keys.press(GetParam().scan);
    run_main_loop(sim->s);
    EXPECT_EQ(sim->device().typed(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Keys, ExtendedKey,
                         testing::Values(ExtendedCase{scan::Delete, "_"}, ExtendedCase{scan::Left, "\x02"},
                                         ExtendedCase{0x48, "H"},       // cursor up
                                         ExtendedCase{0x50, "P"},       // cursor down
                                         ExtendedCase{0x44, "D"},       // F10
                                         ExtendedCase{0x85, "\x05"}));  // F11: 0x85 & 0x7F

TEST(MainLoop, FunctionKeysPulseWithoutSending)
{
    for (const auto& [scan, active] : {std::pair{scan::F1, kCtrlF1}, std::pair{scan::F2, kCtrlF2}}) {
        auto sim = make_sim();
        sim->ready();
        sim->keys.type("a");
        run_main_loop(sim->s);
        sim->device().clear_record();
        sim->keys.press(scan);
        run_main_loop(sim->s);
        EXPECT_TRUE(sim->device().keys().empty());
        EXPECT_EQ(sim->device().lines(), 'A');  // data register untouched
        const auto& runs = sim->device().ctrl_runs();
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0].value, kCtrlIdle);
        EXPECT_EQ(runs[1].value, active);
        EXPECT_EQ(runs[1].length, 40 * 1001);
        EXPECT_EQ(runs[2].value, kCtrlIdle);
    }
}

TEST(MainLoop, ExtendedPrefixWaitsForItsScanCode)
{
    auto sim = make_sim();
    sim->ready();
    sim->keys.type(std::string(1, '\0'));
    EXPECT_EQ(main_loop_turn(sim->s), Turn::Again);
    EXPECT_TRUE(sim->s.loop.ext_key_pending);
    sim->keys.type("S");  // 0x53 after the prefix is Delete
    main_loop_turn(sim->s);
    EXPECT_FALSE(sim->s.loop.ext_key_pending);
    EXPECT_EQ(sim->device().typed(), "_");
}

}  // namespace

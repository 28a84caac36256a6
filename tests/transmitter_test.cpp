// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/transmitter.h"

#include <gtest/gtest.h>

#include "hold_time.h"
#include "sim_session.h"

namespace {

constexpr std::int32_t kDly = 1001;

struct CharCase {
    const char* name;
    int ch;
    bool from_file;
    FileKind kind;
    int fast_countdown;
    std::uint8_t code;    // what the device receives
    std::int64_t strobe;  // accesses
    std::int64_t hold;    // accesses
    const char* echo;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class SendChar : public testing::TestWithParam<CharCase> {};

TEST_P(SendChar, WireFormatAndEcho)
{
    const CharCase& c = GetParam();
    auto sim = make_sim();
    sim->ready();
    sim->s.tx.fast_countdown = c.fast_countdown;
    const std::int64_t before = sim->port.accesses();
    send_char(sim->s.port, sim->s.tx, sim->out.file(), c.from_file, c.kind, c.ch);

    ASSERT_EQ(sim->device().keys().size(), 1u);
    const KeyRecord& k = sim->device().keys()[0];
    EXPECT_EQ(k.code, c.code);
    EXPECT_EQ(k.strobe, c.strobe);
    EXPECT_EQ(k.hold, c.hold);
    EXPECT_EQ(sim->port.accesses() - before, 1 + c.strobe + c.hold);
    EXPECT_EQ(sim->device().lines(), c.code);  // left at the character
    EXPECT_EQ(sim->out.text(), c.echo);
}

// The same characters after start-up measured a 20 us margin: the device
// sees each strobe and hold last its nominal time, count / dly ms, within a
// few microseconds; those of 40 us and more sleep and take a few dozen
// accesses, the fast ones stay counted.
TEST_P(SendChar, HoldsThatSleepLastTheirNominalTime)
{
    const CharCase& c = GetParam();
    auto sim = make_sim();
    sim->ready();
    waits_of(sim->s).sleep_margin_ns = 20'000;
    sim->s.tx.fast_countdown = c.fast_countdown;
    const std::int64_t start_us = sim->clock.now_us();
    send_char(sim->s.port, sim->s.tx, sim->out.file(), c.from_file, c.kind, c.ch);
    const std::int64_t took_ns = (sim->clock.now_us() - start_us) * 1000;
    EXPECT_EQ(sim->device().lines(), c.code);
    sim->lines.drive_data(0);  // the next value ends the hold

    ASSERT_EQ(sim->device().keys().size(), 1u);
    const KeyRecord& k = sim->device().keys()[0];
    EXPECT_EQ(k.code, c.code);
    EXPECT_TRUE(held_for(k.strobe_ns, nominal_at_1001(c.strobe)));
    EXPECT_TRUE(held_for(k.hold_ns, nominal_at_1001(c.hold)));
    for (const auto& [accesses, count] : {std::pair{k.strobe, c.strobe}, std::pair{k.hold, c.hold}}) {
        if (nominal_at_1001(count) >= 40'000)
            EXPECT_LT(accesses, 40) << count;
        else
            EXPECT_EQ(accesses, count);
    }
    EXPECT_TRUE(held_for(took_ns, nominal_at_1001(c.strobe) + nominal_at_1001(c.hold)));
    EXPECT_EQ(sim->out.text(), c.echo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendChar,
    testing::Values(CharCase{"LowerCaseFromKeyboard", 'a', false, KIND_NONE, 0, 0x41, kDly, kDly, "A"},
                    CharCase{"HighBitClearedAfterCaseTest", 0xE1, false, KIND_NONE, 0, 0x61, kDly, kDly, "a"},
                    CharCase{"MaskedCarriageReturn", 0x8D, false, KIND_NONE, 0, 0x0D, kDly, kDly, "\n"},
                    CharCase{"CarriageReturnFromKeyboardBasKind", 0x0D, false, KIND_BAS, 0, 0x0D, kDly, kDly, "\n"},
                    CharCase{"OrdinaryFromFile", 'q', true, KIND_APL, 0, 'Q', kDly, 17 * kDly, "Q"},
                    CharCase{"CarriageReturnFromFile", 0x0D, true, KIND_TUR, 0, 0x0D, kDly, 195 * kDly, "\n"},
                    CharCase{"CarriageReturnFromBasFile", 0x0D, true, KIND_BAS, 0, 0x0D, kDly, 390 * kDly, "\n"},
                    CharCase{"CarriageReturnFromOtherFile", 0x0D, true, KIND_OTHER, 0, 0x0D, kDly, 195 * kDly, "\n"},
                    CharCase{"FastFromFile", 'Z', true, KIND_TUR, 1, 'Z', 10, 170, "Z"},
                    CharCase{"FastFromKeyboard", 'z', false, KIND_TUR, 1, 'Z', 10, 10, "Z"},
                    CharCase{"FastCarriageReturnFromBasFile", 0x0D, true, KIND_BAS, 1, 0x0D, 10, 3900, "\n"},
                    CharCase{"CountingDownIsStillNormal", 'Z', true, KIND_TUR, 2, 'Z', kDly, 17 * kDly, "Z"}),
    [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST(SendChar, FastCountdownFromTen)
{
    auto sim = make_sim();
    sim->ready();
    sim->s.tx.fast_countdown = 10;
    const std::string text = "ABCDEFGHIJKL";
    for (char c : text)
        send_char(sim->s.port, sim->s.tx, sim->out.file(), true, KIND_TUR, c);
    const auto& keys = sim->device().keys();
    ASSERT_EQ(keys.size(), text.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int64_t strobe = i < 9 ? kDly : 10;
        EXPECT_EQ(keys[i].strobe, strobe) << i;
        EXPECT_EQ(keys[i].hold, 17 * strobe) << i;
    }
    EXPECT_EQ(sim->s.tx.fast_countdown, 1);
    EXPECT_EQ(sim->device().typed(), text);
}

// Typed keys count the fast mode down as file characters do: from 10, keys
// and file characters mixed, the tenth character is the first fast one.
TEST(SendChar, TypedKeysCountTheFastModeDown)
{
    auto sim = make_sim();
    sim->ready();
    sim->s.tx.fast_countdown = 10;
    const std::string text = "ABCDEFGHIJ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool from_file = i == 2 || i == 7;
        send_char(sim->s.port, sim->s.tx, sim->out.file(), from_file, KIND_TUR, text[i]);
        EXPECT_EQ(sim->s.tx.fast_countdown, i < 9 ? 9 - static_cast<int>(i) : 1) << i;
        EXPECT_EQ(sim->device().keys()[i].strobe, i < 9 ? kDly : 10) << i;
    }
    EXPECT_EQ(sim->device().keys()[9].hold, 10);
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The link layer against a double of the port's lines (tests/loopback_lines.h):
// what it asks of the lines, in levels and durations, with no register
// below; and a backend of the test suite's own, chosen through the table.
#include <gtest/gtest.h>

#include "cli/port_list.h"
#include "link/calibration.h"
#include "link/control_lines.h"
#include "link/port_choice.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "link/wire.h"
#include "loopback_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_backend.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

namespace {

using Step = LineStep;

struct Lines {
    VirtualClock clock;
    LoopbackLines lines{clock};
    Port port{&lines, clock, "loop0", 1000};
};

struct CharCase {
    const char* name;
    int ch;
    bool from_file;
    FileKind kind;
    int fast_countdown;
    std::vector<Step> steps;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class CharOnTheLines : public testing::TestWithParam<CharCase> {};

// Set-up, strobe and hold, each a level held for its time.
TEST_P(CharOnTheLines, SetUpStrobeAndHold)
{
    const CharCase& c = GetParam();
    Lines l;
    Transmitter tx;
    tx.fast_countdown = c.fast_countdown;
    send_char(l.port, tx, nullptr, c.from_file, c.kind, c.ch);
    EXPECT_EQ(l.lines.steps, c.steps);
}

constexpr std::int64_t kMs = 1'000'000;

INSTANTIATE_TEST_SUITE_P(
    Cases, CharOnTheLines,
    testing::Values(
        CharCase{"FromAFile",
                 'q',
                 true,
                 KIND_APL,
                 0,
                 {{Step::Drive, 'Q', 0, 1}, {Step::Drive, 'Q' | 0x80, kMs, 1}, {Step::Drive, 'Q', 17 * kMs, 17}}},
        CharCase{"FromTheKeyboard",
                 'q',
                 false,
                 KIND_APL,
                 0,
                 {{Step::Drive, 'Q', 0, 1}, {Step::Drive, 'Q' | 0x80, kMs, 1}, {Step::Drive, 'Q', kMs, 1}}},
        CharCase{"CarriageReturnOfABasFile",
                 '\r',
                 true,
                 KIND_BAS,
                 0,
                 {{Step::Drive, '\r', 0, 1}, {Step::Drive, '\r' | 0x80, kMs, 1}, {Step::Drive, '\r', 390 * kMs, 390}}},
        CharCase{"Fast",
                 'z',
                 true,
                 KIND_TUR,
                 1,
                 {{Step::Drive, 'Z', 0, 1}, {Step::Drive, 'Z' | 0x80, 10'000, 1}, {Step::Drive, 'Z', 170'000, 17}}}),
    [](const testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

// The control lines as levels: idle has AUTO-FEED and INIT high; F1 takes
// every line low (INIT resets the device), F2 raises SELECT-IN.
TEST(PulseOnTheLines, LevelsAndTheirTime)
{
    for (const auto& [f1, active] : {std::pair{true, std::uint8_t{0}},
                                     std::pair{false, std::uint8_t{LINE_AUTO_FEED | LINE_INIT | LINE_SELECT_IN}}}) {
        Lines l;
        if (f1)
            f1_pulse(l.port);
        else
            f2_pulse(l.port);
        const std::uint8_t idle = LINE_AUTO_FEED | LINE_INIT;
        EXPECT_EQ(l.lines.steps, (std::vector<Step>{{Step::Control, idle, 0, 1},
                                                    {Step::Control, active, 40 * kMs, 1},
                                                    {Step::Control, idle, 0, 1}}))
            << f1;
    }
}

// A nibble: the wait for the phase opposite to the last, then its settle;
// the acknowledge drives the lines low for the settle's time and lets go.
TEST(NibbleOnTheLines, WaitSettleAcknowledge)
{
    Lines l;
    set_input_mode(l.port);
    l.lines.steps.clear();
    l.lines.replies = {0x1A, 0x25};
    EXPECT_EQ(get_nibble(l.port, 0xE0), 0xDA);
    ack_nibble(l.port);
    EXPECT_EQ(get_nibble(l.port, 0xDA), 0xE5);
    const std::int64_t settle = SETTLE.count();
    EXPECT_EQ(l.lines.steps, (std::vector<Step>{{Step::Await, 0x1A, settle, 1},
                                                {Step::Drive, 0, settle, 1},
                                                {Step::Release, 0, 0, 1},
                                                {Step::Await, 0x25, settle, 1}}));
}

// The block is the nibbles the far end gave, until a wait times out.
TEST(BlockOnTheLines, NibblesUntilTheTimeOut)
{
    Lines l;
    l.lines.replies = {0x11, 0x22, 0x1F, 0x2E, 0x15};  // 12 FE, then a high nibble whose low one never comes
    RxBlock rx;
    receive_block(l.port, rx, nullptr);
    ASSERT_EQ(rx.rx_count, 2);
    EXPECT_EQ(rx.rx_buf[0], 0x12);
    EXPECT_EQ(rx.rx_buf[1], 0xFE);
    EXPECT_EQ(l.lines.steps.back(), (Step{Step::Await, 0, NIBBLE_TIMEOUT.count(), 1}));
    EXPECT_TRUE(l.lines.released());  // left in input direction
}

// Start-up through a table whose one row is the loopback: the probe finds
// it, start-up prints its name and the pace it measured, tells its note,
// and fires the two pulses; the calibration is the lines' too.
TEST(LoopbackBackend, ChosenThroughTheTable)
{
    VirtualClock clock;
    CapturedStream out;
    CapturedStream err;
    CapturedStream notes;
    ScriptedConsole keys;
    LoopbackBackend loopback(clock);
    PortTable table(
        {&loopback}, [] { return Error(); }, notes.file());
    auto s = std::make_unique<Session>(Session{.port = {nullptr, clock}, .con = {out.file(), err.file(), keys, keys}});
    s->given_dly = 1000;
    const char* argv[] = {"lpterm"};
    ASSERT_TRUE(start_up(*s, table, 1, argv).ok());
    EXPECT_EQ(out.text(), "Using printer port at loop0\ndly = 1000 for 1ms\n");
    EXPECT_EQ(notes.text(), "Note: the lines loop back.\n");
    LoopbackLines& lines = *loopback.lines;
    EXPECT_TRUE(lines.begun);
    EXPECT_TRUE(lines.sleeps);
    EXPECT_EQ(lines.dly, 1000);
    std::vector<std::uint8_t> active;
    for (const Step& step : lines.steps)
        if (step.kind == Step::Control && step.ns == PULSE.count())
            active.push_back(step.value);
    EXPECT_EQ(active, (std::vector<std::uint8_t>{CTRL_F2, CTRL_F1}));
}

// The rows' places are probed in the table's order, and --list shows every
// row's ports, the default the first usable one in that order.
TEST(LoopbackBackend, ProbedAndListedInTheTablesOrder)
{
    for (const bool loopback_first : {true, false}) {
        VirtualClock clock;
        CapturedStream notes;
        SimPort sim(&clock);
        SimBackend simulated(sim, clock);
        LoopbackBackend loopback(clock);
        std::vector<PortBackend*> rows{&simulated, &loopback};
        if (loopback_first)
            std::swap(rows[0], rows[1]);
        PortTable table(
            rows, [] { return Error(); }, notes.file());
        const Result<ChosenPort> chosen = table.find_port();
        ASSERT_TRUE(chosen.ok());
        EXPECT_EQ(chosen.value.name, loopback_first ? "loop0" : "0x0378");
        CapturedStream out;
        CapturedStream err;
        EXPECT_EQ(list_ports(table, out.file(), err.file(), "lpterm"), 0);
        const std::string sim_line =
            "simulated base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE,ECP held=no access=yes default=";
        EXPECT_EQ(out.text(), loopback_first ? "loop0 kind=loopback default=yes\n" + sim_line + "no\n"
                                             : sim_line + "yes\nloop0 kind=loopback default=no\n");
    }
}

// A port lost while the program runs: the calls that follow are dropped,
// and the link layer tells it with the port's name.
TEST(LoopbackBackend, ALostPortIsToldByName)
{
    Lines l;
    l.lines.lost = Error(EIO, "the cable came off");
    CapturedStream out;
    const Error e = port_lost(l.port, out.file());
    EXPECT_EQ(e.code(), EIO);
    EXPECT_EQ(e.text(), "*** Lost the printer port at loop0: the cable came off");
}

}  // namespace

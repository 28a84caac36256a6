// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line types, counted as it is typed: the summaries say
// what the device got, also when the file changed under the send, and the
// simulated device and verify ignore the same over-long line.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/actions.h"
#include "cli/progress_line.h"
#include "platform/monitor_line.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "sim_session.h"
#include "temp_dir.h"

namespace {

// No keys; the key test the feed makes before each character appends to a
// file once, after `after` tests: the file grows while it is sent.
class GrowingFile : public BatchInput {
public:
    GrowingFile(std::string name, std::string more, int after)
        : name_(std::move(name)), more_(std::move(more)), after_(after)
    {}
    bool key_waiting() override
    {
        if (++tests_ == after_) {
            std::FILE* f = std::fopen(name_.c_str(), "ab");
            std::fputs(more_.c_str(), f);
            std::fclose(f);
        }
        return false;
    }

private:
    std::string name_;
    std::string more_;
    int after_;
    int tests_ = 0;
};

TEST(SendSummary, CountsWhatWasTypedNotWhatWasPlanned)
{
    TempDir dir;
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += std::string(99, 'A') + "\n";  // longer than a stdio buffer, so the growth is read
    TempDir::write("G.BAS", text);

    VirtualClock clock;
    ProgressClock progress_clock{clock};
    SimPort port{&clock};
    RegisterLines lines{port, progress_clock};
    GrowingFile keys{"G.BAS", "20 END\n", 10};
    CapturedStream screen;
    Session s{.port = {&lines, progress_clock}, .con = {screen.file(), screen.file(), keys, keys}};
    ProgressLine line{screen.file(), screen.file(), screen.file(), progress_clock};
    ready_port(s.port, 10);
    s.quiet = true;

    Action send;
    send.kind = ActionKind::Send;
    send.file = "G.BAS";
    ActionRun run{s, keys, false, &line};
    ASSERT_EQ(run_action(run, send), EXIT_DONE);
    EXPECT_TRUE(port.device().typed().ends_with("A\r20 END\r"));
    EXPECT_NE(screen.text().find("Sent G.BAS: 5007 bytes, 51 lines in "), std::string::npos) << screen.text();
}

TEST(LongLine, TheDeviceAndVerifyBothIgnoreIt)
{
    TempDir dir;
    std::string data = ":";
    while (data.size() <= MONITOR_LINE_MAX)
        data += " 11";
    TempDir::write("L.APL", "2000\n" + data + "\n: 22\n");
    auto sim = make_sim();
    sim->ready();
    sim->s.quiet = true;
    EXPECT_EQ(sim->run_actions_of({"-s", "L.APL"}), EXIT_DONE);
    EXPECT_EQ(sim->device().peek(0x2000), 0x22);  // the long line stored nothing; the next went to 2000
    EXPECT_EQ(sim->device().peek(0x2001), 0x21);  // the memory's first pattern

    EXPECT_EQ(sim->run_actions_of({"--verify", "L.APL"}), EXIT_USAGE);
    EXPECT_EQ(sim->err.text(), "*** L.APL:2: a line of " + std::to_string(data.size()) +
                                   " characters, longer than the device's 255: " + quoted_line(data) + "\n");
}

}  // namespace

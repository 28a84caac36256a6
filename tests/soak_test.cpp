// SPDX-License-Identifier: GPL-2.0-or-later
// A long run in virtual time: a thousand rounds of F3 (an APL image into
// the device) and F4 (the same range back into a file), with a failing
// block and a cancelled save among them, on a small dly so that it takes
// seconds. Memory in use and open descriptors must not grow.
//
// Not run by default (DISABLED_): scripts/lpterm-dev soak runs it in the
// ASan build, where LeakSanitizer also checks that nothing leaked.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>

#include "asan.h"
#include "platform/linux_dir_search.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/paced_clock.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "temp_dir.h"
#include "terminal/main_loop.h"
#include "terminal/upload.h"
#ifdef LPTERM_ASAN
// From the sanitizer runtime (its headers do not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace {

constexpr int kRounds = 1000;
constexpr int kLater = 1 << 20;  // polls: the key comes once the file being fed has ended
constexpr std::int32_t kDly = 20;

std::size_t bytes_in_use()
{
#ifdef LPTERM_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::size_t open_descriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

struct SoakSession {
    SimPort port;
    PacedClock<SimPort> clock{port, kDly};
    RegisterLines lines{port, clock};
    ScriptedConsole keys;
    std::FILE* out = std::fopen("/dev/null", "wb");
    CapturedStream err;
    LinuxDirSearch dir;
    Session s{
        .port = {&lines, clock},
        .con = {out, err.file(), keys, keys},
        .dir = dir,
    };
    SoakSession()
    {
        s.port.name = "0x0378";
        s.port.dly = kDly;
        lines.set_pace(kDly);
        port.device().recording = false;
    }
    ~SoakSession() { std::fclose(out); }
};

// Round r's image of 0x2000..0x200F, as the save writes it.
std::string image(int r)
{
    std::string text = "2000";
    char buf[8];
    for (int i = 0; i < 16; ++i) {
        if (i % 8 == 0)
            text += "\n:";
        std::snprintf(buf, sizeof buf, " %.2X", (r * 7 + i * 13) & 0xFF);
        text += buf;
    }
    return text + "\n";
}

std::string raw(int r)
{
    std::string bytes;
    for (int i = 0; i < 16; ++i)
        bytes += static_cast<char>((r * 7 + i * 13) & 0xFF);
    return bytes;
}

// One round: F3 sends the image, F4 brings the range back. Every tenth
// block breaks off (no file), every tenth save after it is cancelled.
void round_trip(SoakSession& sim, int r)
{
    TempDir::write("IN.APL", image(r));
    const bool breaks = r % 10 == 3;
    const bool cancels = r % 10 == 7;
    const std::string save = r % 2 == 0 ? "OUT.APL" : "OUT.BIN";
    sim.port.device().faults = breaks ? SimFaults{.stop_after_nibbles = 101} : SimFaults{};
    sim.keys.press(scan::F3);
    sim.keys.line("IN.APL");
    sim.keys.press(scan::F4, kLater);
    sim.keys.line("2000");
    sim.keys.line("200F");
    sim.keys.type((cancels ? std::string("0") : save) + "\n", kLater);
    if (breaks)
        sim.keys.type("\r", kLater);  // ends the monitor line the save answer began
    ASSERT_EQ(run_main_loop(sim.s), 0);
    if (!breaks && !cancels) {
        ASSERT_EQ(TempDir::read(save), r % 2 == 0 ? image(r) : raw(r)) << "round " << r;
    }
    std::remove("OUT.APL");
    std::remove("OUT.BIN");
}

TEST(Soak, DISABLED_ThousandRoundTripsWithoutGrowth)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    auto sim = std::make_unique<SoakSession>();
    std::size_t memory = 0;
    std::size_t descriptors = 0;
    for (int r = 0; r < kRounds; ++r) {
        if (r == 100) {  // after the first rounds have settled every buffer
            memory = bytes_in_use();
            descriptors = open_descriptors();
        }
        round_trip(*sim, r);
        if (testing::Test::HasFatalFailure())
            return;
    }
    const std::size_t memory_after = bytes_in_use();
    EXPECT_EQ(open_descriptors(), descriptors);
    // A leak of even one small block a round would be 900 x 16 bytes or more.
    EXPECT_LE(memory_after, memory + 4096) << "from " << memory << " to " << memory_after << " bytes in use";
    std::string failures;
    for (int r = 0; r < kRounds; ++r)
        if (r % 10 == 3)
            failures += "*** Checksum error ***\nNo file generated.\n";
    EXPECT_EQ(sim->err.text(), failures);
    std::printf("[   SOAK   ] %d round trips; %zu -> %zu bytes in use, %zu descriptors\n", kRounds, memory,
                memory_after, descriptors);
#ifdef LPTERM_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of the command line's transfers, in virtual time on the
// simulated device: redrawn in place while a transfer runs, erased before
// every message, and one summary line at the end whose figures are the
// transfer's. Terminal, standard output and standard error are one captured
// stream here, so the order of what reaches the terminal shows.
#include "cli/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/transfer_estimate.h"
#include "link/wire_cost.h"
#include "platform/register_lines.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/sim_port.h"
#include "platform/sim/virtual_clock.h"
#include "sim_session.h"
#include "temp_dir.h"

namespace {

struct ShownSim {
    VirtualClock clock;
    ProgressClock progress_clock{clock};
    SimPort port{&clock};
    RegisterLines lines{port, progress_clock};
    BatchInput keys;
    CapturedStream screen;  // the terminal: progress, output and errors
    Session s{
        .port = {&lines, progress_clock},
        .con = {screen.file(), screen.file(), keys, keys},
    };
    ProgressLine line{screen.file(), screen.file(), screen.file(), progress_clock};

    ShownSim()
    {
        ready_port(s.port, 1001);
        s.quiet = true;
    }

    // Runs one action; its virtual time in seconds.
    int act(const Action& a, double& seconds)
    {
        ActionRun run{s, keys, false, &line};
        const std::int64_t start = clock.now_us();
        const int status = run_action(run, a);
        seconds = static_cast<double>(clock.now_us() - start) / 1e6;
        return status;
    }
};

// The drawings of the line: each begins with a carriage return and ends at
// the next one.
std::vector<std::string> drawings(const std::string& screen, const std::string& what)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; (at = screen.find("\r" + what + ": ", at)) != std::string::npos; ++at)
        out.push_back(screen.substr(at + 1, screen.find('\r', at + 1) - at - 1));
    return out;
}

// The last line of the screen.
std::string last_line(const std::string& screen)
{
    const std::size_t end = screen.size() - 1;
    return screen.substr(screen.rfind('\n', end - 1) + 1, end - screen.rfind('\n', end - 1) - 1);
}

// Every drawing shows done of total, the percent, and counts up.
void expect_counts_up(const std::vector<std::string>& shown, const std::string& what, unsigned long long total)
{
    unsigned long long before = 0;
    for (const std::string& d : shown) {
        unsigned long long done = 0, all = 0;
        unsigned percent = 0;
        ASSERT_EQ(std::sscanf(d.c_str() + what.size(), ": %llu of %llu bytes, %u%%", &done, &all, &percent), 3) << d;
        EXPECT_EQ(all, total) << d;
        EXPECT_GE(done, before) << d;
        EXPECT_LE(done, total) << d;
        EXPECT_EQ(percent, done * 100 / total) << d;
        EXPECT_NE(d.find(" gone, "), std::string::npos) << d;
        EXPECT_NE(d.find(" left"), std::string::npos) << d;
        before = done;
    }
}

Action transfer(ActionKind kind, const std::string& file, std::uint16_t first = 0, std::uint16_t last = 0)
{
    Action a;
    a.kind = kind;
    a.file = file;
    a.first = first;
    a.last = last;
    return a;
}

std::string seconds_text(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

TEST(ProgressLine, TextShowsDoneOfAllPercentTimeGoneAndLeft)
{
    EXPECT_EQ(ProgressLine::text("Sending A.BAS", 39, 156, 1250, 3999),
              "Sending A.BAS: 39 of 156 bytes, 25%, 0:01 gone, 0:03 left");
    EXPECT_EQ(ProgressLine::text("Uploading 0x0000-0xBFFF", 49154, 49154, 61000, -20),
              "Uploading 0x0000-0xBFFF: 49154 of 49154 bytes, 100%, 1:01 gone, 0:00 left");
    EXPECT_EQ(ProgressLine::text("Sending A.BAS", 0, 156, 0, ProgressLine::kUnknown),
              "Sending A.BAS: 0 of 156 bytes, 0%, 0:00 gone, ?:?? left");
}

// The locale's character set for one test: UTF-8.
class Utf8Locale {
public:
    Utf8Locale() : old_(std::setlocale(LC_CTYPE, nullptr)) { utf8_ = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr; }
    ~Utf8Locale() { std::setlocale(LC_CTYPE, old_.c_str()); }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    bool ok() const { return utf8_; }

private:
    std::string old_;
    bool utf8_ = false;
};

struct FitCase {
    const char* text;
    std::size_t columns;
    std::size_t bytes;  // of the start that fits
    std::size_t shown;  // the columns it takes
};

TEST(ProgressLine, FitsByDisplayColumnsAndNeverCutsACharacter)
{
    Utf8Locale utf8;
    if (!utf8.ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    const FitCase cases[] = {
        {"ABCDEF", 4, 4, 4},
        {"ABC", 10, 3, 3},
        {"\xC3\x84\xC3\x96\xC3\x9C.BAS", 3, 6, 3},  // two bytes, one column each
        {"A\xC3\x84", 2, 3, 2},
        {"A\xC3\x84", 1, 1, 1},                 // the A alone, not half an Ä
        {"\xE5\x90\x8D\xE5\x89\x8D", 3, 3, 2},  // wide characters: two columns each
        {"\xE5\x90\x8D\xE5\x89\x8D", 4, 6, 4},
        {"A\xFF"
         "B",
         3, 3, 3},  // a byte of no character counts one
        {"", 5, 0, 0},
    };
    for (const FitCase& c : cases) {
        const ProgressLine::Fit f = ProgressLine::fit(c.text, c.columns);
        EXPECT_EQ(f.bytes, c.bytes) << c.text << " in " << c.columns;
        EXPECT_EQ(f.columns, c.shown) << c.text << " in " << c.columns;
    }
}

// A pseudo-terminal of a set width as the line's terminal.
class NarrowTerminal {
public:
    explicit NarrowTerminal(unsigned short columns)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        winsize ws{};
        ws.ws_col = columns;
        ws.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &ws);
        file_ = fdopen(slave, "w");
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~NarrowTerminal()
    {
        if (file_ != nullptr)
            std::fclose(file_);
        if (master_ >= 0)
            close(master_);
    }
    NarrowTerminal(const NarrowTerminal&) = delete;
    NarrowTerminal& operator=(const NarrowTerminal&) = delete;

    std::FILE* file() const { return file_; }
    std::string shown()
    {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    }

private:
    int master_ = -1;
    std::FILE* file_ = nullptr;
};

// The columns a drawing takes, or -1 when it is no valid text.
int columns_of(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    const std::size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (n == static_cast<std::size_t>(-1))
        return -1;
    wide.resize(n);
    return wcswidth(wide.c_str(), wide.size());
}

TEST(ProgressLine, ANameOfWideAndAccentedCharactersIsCutBeforeTheLastColumn)
{
    Utf8Locale utf8;
    if (!utf8.ok())
        GTEST_SKIP() << "no C.UTF-8 locale";
    // Byte cuts of 9 and 15 would split the Ä and the first 名.
    for (unsigned short width : {10, 16, 30, 44}) {
        SCOPED_TRACE(width);
        NarrowTerminal terminal(width);
        ASSERT_NE(terminal.file(), nullptr);
        VirtualClock clock;
        ProgressClock progress_clock(clock);
        ProgressLine line(terminal.file(), terminal.file(), terminal.file(), progress_clock);
        std::uint64_t done = 0;
        // "Sending ÄÖÜ名前名前.BAS": a byte cut would split a character.
        line.begin("Sending \xC3\x84\xC3\x96\xC3\x9C\xE5\x90\x8D\xE5\x89\x8D\xE5\x90\x8D\xE5\x89\x8D.BAS", 1000, 4000,
                   [&] { return done; });
        for (int i = 1; i <= 4; ++i) {
            done = 250u * static_cast<unsigned>(i) - (i == 4 ? 0 : 200);  // the next drawing is shorter or longer
            clock.advance_us(300'000);
            line.at(clock.fine_ns());
        }
        line.erase();
        const std::string shown = terminal.shown();
        std::size_t drawings = 0;
        for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos; ++at) {
            const std::size_t end = shown.find('\r', at + 1);
            if (end == std::string::npos)
                break;
            const std::string drawing = shown.substr(at + 1, end - at - 1);
            if (drawing.find_first_not_of(' ') == std::string::npos)
                continue;  // an erasure
            const int columns = columns_of(drawing);
            EXPECT_GE(columns, 0) << drawing;                        // no character cut in two
            EXPECT_LT(columns, static_cast<int>(width)) << drawing;  // the last column stays free
            EXPECT_GE(columns, width - 2) << drawing;                // the rest used (a wide character may not fit)
            ++drawings;
        }
        EXPECT_GE(drawings, 4u) << shown;
    }
}

TEST(ProgressLine, TheEstimateCountsDownUntilThePaceIsKnown)
{
    VirtualClock clock;
    ProgressClock progress_clock(clock);
    CapturedStream screen;
    ProgressLine line(screen.file(), screen.file(), screen.file(), progress_clock);
    std::uint64_t done = 0;
    line.begin("Uploading 0x1000-0x1FFF", 4096, 2000, [&] { return done; });
    const auto drawn_at = [&](std::int64_t us) {
        clock.advance_us(us);
        line.at(clock.fine_ns());
        const std::string text = screen.text();
        return text.substr(text.rfind('\r') + 1);
    };
    EXPECT_TRUE(drawn_at(300'000).ends_with(" 0:01 left")) << screen.text();  // 2 s, 0.3 gone
    done = 10;                                                                // the first bytes: no pace yet
    EXPECT_TRUE(drawn_at(300'000).ends_with(" 0:01 left")) << screen.text();
    EXPECT_TRUE(drawn_at(1'500'000).ends_with(" ?:?? left")) << screen.text();  // run out, still no pace
    done = 2053;                                                                // 2043 bytes in 1.5 s
    EXPECT_TRUE(drawn_at(300'000).ends_with(" 0:01 left")) << screen.text();
    line.end("");

    line.begin("Sending P.BAS", 100, 0, [&] { return done = 0; });  // no estimate, no pace
    EXPECT_TRUE(drawn_at(300'000).ends_with(" ?:?? left")) << screen.text();
    line.end("");
}

TEST(ProgressLine, SendIsShownInPlaceAndEndsInItsSummary)
{
    TempDir dir;
    const std::string text = "10 PRINT \"HELLO\"\n20 GOTO 10\n30 END\n";
    TempDir::write("A.BAS", text);
    auto sim = std::make_unique<ShownSim>();
    double seconds = 0;
    ASSERT_EQ(sim->act(transfer(ActionKind::Send, "A.BAS"), seconds), EXIT_DONE);
    const std::string screen = sim->screen.text();

    const std::vector<std::string> shown = drawings(screen, "Sending A.BAS");
    // At most four a second; fewer when a long carriage-return hold reads no clock.
    EXPECT_GE(shown.size(), 2u) << screen;
    EXPECT_LE(shown.size(), seconds * 4) << screen;
    expect_counts_up(shown, "Sending A.BAS", text.size());
    // A message erases the line first: it never follows the line's text.
    EXPECT_NE(screen.find(" left\r" + std::string(shown.back().size(), ' ') + "\r\nDownload done.\n"),
              std::string::npos)
        << screen;

    const std::string typed = sim->port.device().typed();
    const auto lines = std::count(typed.begin(), typed.end(), '\r');
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(last_line(screen), "Sent A.BAS: " + std::to_string(text.size()) + " bytes, " + std::to_string(lines) +
                                     " lines in " + seconds_text(seconds) + " s");
}

TEST(ProgressLine, UploadCountsTheBlockAndSummarisesWhatCame)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    auto sim = std::make_unique<ShownSim>();
    double seconds = 0;
    const Action upload = transfer(ActionKind::Upload, "M.BIN", 0x1000, 0x1FFF);
    ASSERT_EQ(sim->act(upload, seconds), EXIT_DONE);
    const std::string screen = sim->screen.text();

    const std::vector<std::string> shown = drawings(screen, "Uploading 0x1000-0x1FFF");
    ASSERT_FALSE(shown.empty()) << screen;
    expect_counts_up(shown, "Uploading 0x1000-0x1FFF", 0x1000);  // memory: the check bytes come last
    EXPECT_EQ(sim->s.rx.rx_count, 0x1002);
    EXPECT_NE(screen.find("Checksum OK!\nReceived 0x1000-0x1FFF: 4096 bytes of memory in "), std::string::npos)
        << screen;
    EXPECT_EQ(TempDir::read("M.BIN").size(), 0x1000u);
    EXPECT_TRUE(screen.ends_with("Creating file ...\nDone.\n\n\n")) << screen;
    // The time counts from after the pace is sampled for the estimate.
    const double sampled = static_cast<double>(kPaceSampleNs) / 1e9;
    const std::string summary = "bytes of memory in " + seconds_text(seconds - sampled) + " s\n";
    EXPECT_NE(screen.find(summary), std::string::npos) << summary;
}

TEST(ProgressLine, VerifySummarisesTheMemoryRead)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    TempDir::write("V.APL", "2004\n: 24 25\n");  // as the fresh device holds them
    auto sim = std::make_unique<ShownSim>();
    double seconds = 0;
    ASSERT_EQ(sim->act(transfer(ActionKind::Verify, "V.APL"), seconds), EXIT_DONE);
    const std::string screen = sim->screen.text();
    expect_counts_up(drawings(screen, "Verifying V.APL"), "Verifying V.APL", 252);
    EXPECT_EQ(sim->s.rx.rx_count, 254);
    // The memory read, counted as the report's "Read 1 block, 252 bytes of memory." counts it.
    EXPECT_NE(screen.find("Read 1 block, 252 bytes of memory.\n"), std::string::npos) << screen;
    EXPECT_EQ(last_line(screen),
              "Verified V.APL: 252 bytes of memory read in 1 block in " + seconds_text(seconds) + " s");
}

TEST(ProgressLine, LoadShowsTheTypedTextAndSummarisesIt)
{
    TempDir dir;
    TempDir::write("P.hex", ":0420000001020304D2\n:00000001FF\n");
    auto sim = std::make_unique<ShownSim>();
    double seconds = 0;
    ASSERT_EQ(sim->act(transfer(ActionKind::Load, "P.hex"), seconds), EXIT_DONE);
    const std::string screen = sim->screen.text();
    const std::string text = "2000\n: 01 02 03 04\n";  // the APL text typed for the four bytes
    expect_counts_up(drawings(screen, "Loading P.hex"), "Loading P.hex", text.size());
    EXPECT_EQ(sim->port.device().typed(), "2000\r: 01 02 03 04\r");
    EXPECT_EQ(last_line(screen), "Loaded P.hex: " + std::to_string(text.size()) + " bytes typed as 2 lines in " +
                                     seconds_text(seconds) + " s");
}

TEST(ProgressLine, ATransferThatFailsLeavesItsMessagesAndNoSummary)
{
    TempDir dir;
    TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    auto sim = std::make_unique<ShownSim>();
    sim->port.device().faults.stop_after_nibbles = 2000;  // the block breaks off
    double seconds = 0;
    const Action upload = transfer(ActionKind::Upload, "M.BIN", 0x1000, 0x1FFF);
    EXPECT_EQ(sim->act(upload, seconds), EXIT_UPLOAD);
    const std::string screen = sim->screen.text();
    EXPECT_FALSE(drawings(screen, "Uploading 0x1000-0x1FFF").empty()) << screen;
    EXPECT_EQ(screen.find("Received"), std::string::npos) << screen;
    EXPECT_TRUE(screen.ends_with("\r*** Checksum error ***\nNo file generated.\n") ||
                screen.ends_with("\nNo file generated.\n"))
        << screen;
    EXPECT_EQ(sim->s.con.out, sim->screen.file());  // the streams are the session's own again
    EXPECT_EQ(sim->s.con.err, sim->screen.file());
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/timing_tables.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/cpu_load.h"
#include "bench/markdown_table.h"
#include "bench/stats.h"
#include "link/port_setup.h"
#include "link/timed_wait.h"
#include "platform/fifo_class.h"
#include "platform/monotonic_clock.h"

namespace {

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void progress(const std::string& what) { std::fprintf(stderr, "lpterm-bench: %s\n", what.c_str()); }

// ---- a run of lpterm-sim ---------------------------------------------------------

struct Run {
    double wall_s = 0;
    double cpu_s = 0;  // user and system, of the run and its children
    std::string out;
};

// Runs a shell command line, its output into a file; the time and CPU of it all.
Run run_shell(const std::string& command)
{
    char path[] = "/tmp/lpterm-bench-outXXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    Run r;
    const double t0 = now_s();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string line = command + " >'" + path + "' 2>&1 </dev/null";
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0)
        wait4(pid, &status, 0, &usage);
    r.wall_s = now_s() - t0;
    r.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    r.out = text.str();
    std::remove(path);
    return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The first number of `re`'s first group in text, or -1.
double number_after(const std::string& text, const char* re)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(re)))
        return -1;
    return std::atof(m[1].str().c_str());
}

// dly as lpterm-sim measures it here, from its "dly = N for 1ms" line.
std::int32_t measured_dly(const std::string& sim)
{
    const Run r = run_shell(quoted(sim) + " -q --wait 0");
    return static_cast<std::int32_t>(number_after(r.out, "dly = ([0-9]+) for 1ms"));
}

// ---- uploads and verifies ---------------------------------------------------------

constexpr std::uint32_t kUploadBytes = 0x2000 + 2;  // 0000-1FFF and its check
constexpr double kScriptMs = 11 * 18 + 196 + 40;    // "U 0000 1FFF", its carriage return, the F1 pulse

// The wire time of the upload: the block's 4s + 6 write times a byte, the
// script typed before it and the pulse after it.
double wire_s(std::int32_t dly)
{
    const std::int64_t s = std::max<std::int64_t>(50, 2 * static_cast<std::int64_t>(dly) / 12 + 1);
    return (static_cast<double>(kUploadBytes) * static_cast<double>(4 * s + 6) / dly + kScriptMs) / 1000;
}

struct TransferRow {
    std::string load;
    std::string what;
    double taken_s = 0;  // from its own summary line
    double wire_s = 0;
    double cpu = 0;  // share of a core over the whole run
    double announced_s = 0;
};

// One transfer on a terminal (script(1) gives lpterm-sim one), so that it
// announces its time and sums it up.
TransferRow transfer(const std::string& sim, const std::string& dir, std::int32_t dly, bool verify)
{
    const std::string action = verify ? "--verify 0:M.BIN" : "--upload 0:1FFF:M.BIN";
    const std::string inner = sim + " -q --dly=" + std::to_string(dly) + " " + action;
    const Run r = run_shell("cd " + quoted(dir) + " && script -qec \"" + inner + "\" /dev/null");
    TransferRow row;
    row.what = verify ? "verify 0000-1FFF" : "upload 0000-1FFF";
    row.announced_s = number_after(r.out, "about ([0-9.]+) s");
    row.taken_s = number_after(r.out, verify ? "block in ([0-9.]+) s" : "bytes of memory in ([0-9.]+) s");
    row.wire_s = wire_s(dly);
    row.cpu = r.cpu_s / r.wall_s;
    return row;
}

std::string transfer_table(const std::string& sim, int cpus, int nice, bool quick)
{
    char dir[] = "/tmp/lpterm-bench-dirXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "(no temporary folder for the uploads)\n";
    std::ofstream(std::string(dir) + "/UPLOAD.APL") << "U $3$2 $5$4\n";
    const std::int32_t dly = measured_dly(sim);
    MarkdownTable t(
        {"load", "transfer", "taken", "wire time", "taken / wire", "CPU", "announced", "announced / taken"});
    const int runs = quick ? 1 : 2;
    for (const int processes : {0, cpus / 2, cpus}) {
        const std::string load = processes == 0 ? "quiet" : strprintf("%d of %d CPUs busy", processes, cpus);
        progress("uploads and verifies, " + load);
        CpuLoad spin(processes, nice);
        for (int i = 0; i < runs; ++i)
            for (const bool verify : {false, true}) {
                const TransferRow r = transfer(sim, dir, dly, verify);
                t.add({load, r.what, strprintf("%.1f s", r.taken_s), strprintf("%.2f s", r.wire_s),
                       strprintf("%.3f", r.taken_s / r.wire_s), strprintf("%.0f %%", 100 * r.cpu),
                       strprintf("%.1f s", r.announced_s), strprintf("%.3f", r.announced_s / r.taken_s)});
            }
    }
    std::system(("rm -rf " + quoted(dir)).c_str());
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::fprintf(out,
                 "lpterm-sim at dly %d (taken: the run's own summary line, to 0.1 s; wire time: 8194 bytes x "
                 "(4s + 6) write times, the script and the pulse)\n\n",
                 dly);
    t.print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// ---- hold overshoot ------------------------------------------------------------------

constexpr std::int32_t kHoldDly = 1000;
constexpr std::int64_t kHoldCount = 2 * kHoldDly;  // 2 ms

struct Tail {
    std::string label;
    Summary us;
    std::string note;
};

// A port that notes when the first and the last access of a hold were:
// the time the lines held, as the device sees it (the switch of the
// scheduling class after the last access is not part of it).
class StampedPort : public PortIo {
public:
    explicit StampedPort(Clock& clock) : clock_(clock) {}
    void out(std::uint16_t, std::uint8_t) override { stamp(); }
    std::uint8_t in(std::uint16_t) override
    {
        stamp();
        return 0xFF;
    }
    const char* failure() const override { return nullptr; }
    void restart() { first_ns = -1; }
    std::int64_t first_ns = -1;
    std::int64_t last_ns = 0;

private:
    void stamp()
    {
        last_ns = clock_.fine_ns();
        if (first_ns < 0)
            first_ns = last_ns;
    }
    Clock& clock_;
};

// 2 ms holds on the real clock, as a download makes them, the margin
// measured first as start-up does.
Tail lpterm_holds(int holds, bool fifo, FifoClass& fifo_class)
{
    MonotonicClock clock;
    StampedPort io(clock);
    Port port{io, clock, 0x378, kHoldDly};
    measure_sleep_margin(port);
    port.realtime = fifo ? &fifo_class : nullptr;
    std::vector<double> over;
    for (int i = 0; i < holds; ++i) {
        io.restart();
        hold_data(port, kHoldCount, 0x41);
        over.push_back(static_cast<double>(io.last_ns - io.first_ns - nominal_ns(port, kHoldCount)) / 1000);
    }
    return Tail{fifo ? "lpterm's holds, SCHED_FIFO" : "lpterm's holds, SCHED_OTHER", summarize(over), ""};
}

// A plain clock_nanosleep to each hold's end.
Tail sleep_pacer(int holds)
{
    MonotonicClock clock;
    std::vector<double> over;
    for (int i = 0; i < holds; ++i) {
        const std::int64_t deadline = clock.fine_ns() + kHoldCount * 1'000'000 / kHoldDly;
        clock.sleep_until_ns(deadline);
        over.push_back(static_cast<double>(clock.fine_ns() - deadline) / 1000);
    }
    return Tail{"clock_nanosleep pacer, SCHED_OTHER", summarize(over), ""};
}

// cyclictest's wake-up latency over `seconds`, one thread, 1 ms interval,
// from its histogram in microseconds.
Tail cyclictest(double seconds, bool fifo)
{
    Tail t{fifo ? "cyclictest, SCHED_FIFO 1" : "cyclictest, SCHED_OTHER", {}, ""};
    const std::string policy = fifo ? "--policy=fifo -p 1" : "--policy=other -p 0";
    const Run r =
        run_shell("cyclictest -q -m -i 1000 -h 20000 -D " + std::to_string(static_cast<int>(seconds)) + " " + policy);
    std::vector<double> samples;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        long us = 0;
        long count = 0;
        if (std::sscanf(line.c_str(), "%ld %ld", &us, &count) == 2)
            samples.insert(samples.end(), static_cast<std::size_t>(count), static_cast<double>(us));
    }
    const double max = number_after(r.out, "# Max Latencies: *([0-9]+)");
    if (samples.empty()) {
        t.note = "cyclictest gave no histogram";
        return t;
    }
    t.us = summarize(samples);
    if (max > t.us.max)
        t.us.max = max;  // past the histogram's end
    return t;
}

bool have_cyclictest() { return std::system("command -v cyclictest >/dev/null 2>&1") == 0; }

std::string tail_table(int cpus, int nice, bool quick)
{
    FifoClass fifo;
    const bool fifo_allowed = fifo.enter();
    if (fifo_allowed)
        fifo.leave();
    const bool cyclic = have_cyclictest();
    const int holds = quick ? 300 : 1500;
    const double seconds = quick ? 2 : 4;
    MarkdownTable t({"load", "wait", "p50", "p99", "max", "n"});
    for (const int processes : {0, cpus}) {
        const std::string load = processes == 0 ? "quiet" : strprintf("%d of %d CPUs busy", processes, cpus);
        progress("hold overshoot, " + load);
        CpuLoad spin(processes, nice);
        // The first second after the spinners start is not the steady load:
        // they are still being placed, and whatever is measured first then
        // takes wakes milliseconds late (the pacer as much as the holds).
        if (processes > 0)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<Tail> tails;
        tails.push_back(lpterm_holds(holds, false, fifo));
        if (fifo_allowed)
            tails.push_back(lpterm_holds(holds, true, fifo));
        tails.push_back(sleep_pacer(holds));
        if (cyclic) {
            tails.push_back(cyclictest(seconds, false));
            if (fifo_allowed)
                tails.push_back(cyclictest(seconds, true));
        }
        for (const Tail& tail : tails)
            if (tail.note.empty())
                t.add({load, tail.label, strprintf("%.1f us", tail.us.median), strprintf("%.1f us", tail.us.p99),
                       strprintf("%.1f us", tail.us.max), strprintf("%zu", tail.us.n)});
            else
                t.add({load, tail.label, "", "", "", tail.note});
    }
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    std::fprintf(out,
                 "Overshoot of 2 ms holds past their nominal end, measured once the load has run for a second%s%s\n\n",
                 cyclic ? "" : " (cyclictest is not installed: its rows are left out; rt-tests has it)",
                 fifo_allowed ? "" : " (SCHED_FIFO is not allowed here: its rows are left out)");
    t.print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

// ---- start-up --------------------------------------------------------------------------

std::string start_table(const std::string& sim, bool quick)
{
    const std::int32_t dly = measured_dly(sim);
    MarkdownTable t({"command", "wall time (median)", "CPU (median)", "runs"});
    const int runs = quick ? 3 : 7;
    for (const bool given : {false, true}) {
        const std::string command = "lpterm-sim -q " + (given ? "--dly=" + std::to_string(dly) + " " : "") + "--wait 0";
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int i = 0; i < runs; ++i) {
            const Run r = run_shell(quoted(sim) + command.substr(std::string("lpterm-sim").size()));
            wall.push_back(r.wall_s);
            cpu.push_back(r.cpu_s);
        }
        t.add({"`" + command + "`", strprintf("%.3f s", summarize(wall).median),
               strprintf("%.3f s", summarize(cpu).median), std::to_string(runs)});
    }
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    t.print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

}  // namespace

std::string timing_tables(const std::string& sim_path, int cpus, int nice, bool quick)
{
    // The transfers run in a folder of their own.
    char* absolute = realpath(sim_path.c_str(), nullptr);
    const std::string sim_binary = absolute != nullptr ? absolute : sim_path;
    std::free(absolute);
    progress("start-ups, calibrating and with --dly");
    const std::string starts = start_table(sim_binary, quick);
    const std::string transfers = transfer_table(sim_binary, cpus, nice, quick);
    const std::string tails = tail_table(cpus, nice, quick);
    return "### Uploads and verifies at their wire time\n\n" + transfers +
           "\n### Hold overshoot against the machine's\n\n" + tails + "\n### Start-up with --dly\n\n" + starts;
}

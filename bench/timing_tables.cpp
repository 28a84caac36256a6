// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/timing_tables.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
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
#include "cli/transfer_estimate.h"
#include "link/upload_block.h"
#include "link/wire.h"
#include "link/wire_cost.h"
#include "platform/fifo_class.h"
#include "platform/monotonic_clock.h"
#include "platform/register_lines.h"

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

// ---- uploads, verifies and downloads -------------------------------------------------

constexpr const char* kScript = "U $3$2 $5$4\n";
constexpr std::uint16_t kLast = 0x1FFF;
constexpr int kTextLines = 5;

std::string text_file()
{
    std::string text;
    for (int i = 0; i < kTextLines; ++i)
        text += "PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\"\n";
    return text;
}

// What the wire's model gives for a text typed from a file (the
// announcement's own figure, with no pace of the machine in it).
Nanos typed_cost(const std::string& text, FileKind kind)
{
    std::string copy = text;
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr)
        return Nanos{0};
    const FeedCost cost = feed_cost(f, kind, 0);
    std::fclose(f);
    return cost.time;
}

// The wire time of an upload of 0000-1FFF: its script typed, the block
// and the pulse after it.
double upload_wire_s()
{
    const Nanos t = typed_cost(kScript, KIND_APL) + block_cost(block_bytes(0, kLast));
    return static_cast<double>(t.count()) / 1e9;
}

enum TransferKind { UPLOAD, UPLOAD_ORDINARY, VERIFY, SEND, SEND_ORDINARY, TRANSFER_KINDS };

struct TransferCase {
    const char* what;
    const char* action;
    const char* taken_re;  // the summary line's time
};

constexpr TransferCase kTransfers[TRANSFER_KINDS] = {
    {"upload 0000-1FFF", "--upload 0:1FFF:M.BIN", "bytes of memory in ([0-9.]+) s"},
    {"upload 0000-1FFF --no-realtime", "--no-realtime --upload 0:1FFF:M.BIN", "bytes of memory in ([0-9.]+) s"},
    {"verify 0000-1FFF", "--verify 0:M.BIN", "block in ([0-9.]+) s"},
    {"send 5 lines of text", "--send T.TXT", "lines in ([0-9.]+) s"},
    {"send 5 lines of text --no-realtime", "--no-realtime --send T.TXT", "lines in ([0-9.]+) s"},
};

struct TransferRun {
    double taken_s = 0;  // from its own summary line
    double cpu = 0;      // share of a core over the whole run
    double announced_s = 0;
};

// One transfer on a terminal (script(1) gives lpterm-sim one), so that it
// announces its time and sums it up.
TransferRun transfer(const std::string& sim, const std::string& dir, std::int32_t dly, const TransferCase& c)
{
    const std::string inner = sim + " -q --dly=" + std::to_string(dly) + " " + c.action;
    const Run r = run_shell("cd " + quoted(dir) + " && script -qec \"" + inner + "\" /dev/null");
    TransferRun run;
    run.announced_s = number_after(r.out, "about ([0-9.]+) s");
    run.taken_s = number_after(r.out, c.taken_re);
    run.cpu = r.cpu_s / r.wall_s;
    return run;
}

double median_of(const std::vector<TransferRun>& runs, double TransferRun::*field)
{
    std::vector<double> v;
    for (const TransferRun& r : runs)
        v.push_back(r.*field);
    return summarize(v).median;
}

std::string transfer_table(const std::string& sim, int cpus, int nice, bool quick)
{
    char dir[] = "/tmp/lpterm-bench-dirXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return "(no temporary folder for the transfers)\n";
    std::ofstream(std::string(dir) + "/UPLOAD.APL") << kScript;
    const std::string text = text_file();
    std::ofstream(std::string(dir) + "/T.TXT") << text;
    const std::int32_t dly = measured_dly(sim);
    const double wire[TRANSFER_KINDS] = {upload_wire_s(), upload_wire_s(), upload_wire_s(),
                                         static_cast<double>(typed_cost(text, KIND_OTHER).count()) / 1e9,
                                         static_cast<double>(typed_cost(text, KIND_OTHER).count()) / 1e9};
    MarkdownTable t({"load", "transfer", "runs", "taken", "wire time", "taken / wire", "taken / wire, range", "CPU",
                     "announced", "announced / taken"});
    const int runs = quick ? 1 : 3;
    double worst_busy = 0;   // taken / wire, the worst upload run with CPUs busy
    double worst_guess = 0;  // |announced / taken - 1|, the worst median
    double quiet_cpu[TRANSFER_KINDS] = {};
    for (const int processes : {0, cpus / 2, cpus}) {
        if (processes == cpus / 2 && (cpus / 2 == 0 || cpus / 2 == cpus))
            continue;
        const std::string load = processes == 0 ? "quiet" : strprintf("%d of %d CPUs busy", processes, cpus);
        progress("uploads, verifies and downloads, " + load);
        CpuLoad spin(processes, nice);
        std::vector<TransferRun> done[TRANSFER_KINDS];
        for (int i = 0; i < runs; ++i)
            for (int k = 0; k < TRANSFER_KINDS; ++k)
                done[k].push_back(transfer(sim, dir, dly, kTransfers[k]));
        for (int k = 0; k < TRANSFER_KINDS; ++k) {
            std::vector<double> ratios;
            for (const TransferRun& r : done[k])
                ratios.push_back(r.taken_s / wire[k]);
            const Summary ratio = summarize(ratios);
            const double taken = median_of(done[k], &TransferRun::taken_s);
            const double announced = median_of(done[k], &TransferRun::announced_s);
            const double cpu = median_of(done[k], &TransferRun::cpu);
            if (processes > 0 && k <= UPLOAD_ORDINARY)
                worst_busy = std::max(worst_busy, ratio.max);
            worst_guess = std::max(worst_guess, std::abs(announced / taken - 1));
            if (processes == 0)
                quiet_cpu[k] = cpu;
            t.add({k == 0 ? load : "", kTransfers[k].what, std::to_string(runs), strprintf("%.1f s", taken),
                   strprintf("%.2f s", wire[k]), strprintf("%.3f", ratio.median),
                   strprintf("%.3f-%.3f", ratio.min, ratio.max), strprintf("%.1f %%", 100 * cpu),
                   strprintf("%.1f s", announced), strprintf("%.3f", announced / taken)});
        }
    }
    auto yes = [](bool ok) { return std::string(ok ? "yes" : "**no**"); };
    MarkdownTable targets({"target", "figure on this machine", "met"});
    targets.add({"upload within 1.10 x its wire time with CPUs busy, every run, with and without the real-time class",
                 strprintf("worst %.3f", worst_busy), yes(worst_busy <= 1.10)});
    targets.add({"\"about N s\" within 10 % of the time taken (median of each row)",
                 strprintf("worst %.1f %%", 100 * worst_guess), yes(worst_guess <= 0.10)});
    // Under the class a hold spins its whole margin, which on a quiet
    // virtual machine is its long sleeps' late wakes (100 to 200 us);
    // without it a hold wakes at most 50 us before its end.
    targets.add({"quiet send: CPU under the real-time class at most 3 x that without it (--no-realtime)",
                 strprintf("%.2f %% against %.2f %%", 100 * quiet_cpu[SEND], 100 * quiet_cpu[SEND_ORDINARY]),
                 yes(quiet_cpu[SEND] <= 3 * quiet_cpu[SEND_ORDINARY])});
    std::system(("rm -rf " + quoted(dir)).c_str());
    char* out_text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&out_text, &size);
    std::fprintf(out,
                 "lpterm-sim at dly %d on a pseudo-terminal, medians of %d runs (taken: the run's own summary "
                 "line, to 0.1 s; wire time: what the wire's model gives, link/wire_cost.h; CPU: the run's, start-up "
                 "included, over its wall time)\n\n",
                 dly, runs);
    t.print(out);
    std::fprintf(out, "\n");
    targets.print(out);
    std::fclose(out);
    std::string result(out_text, size);
    std::free(out_text);
    return result;
}

// ---- hold overshoot ------------------------------------------------------------------

constexpr std::int32_t kHoldDly = 1000;
constexpr Nanos kHold = 2ms;

struct Tail {
    std::string label;
    Summary us;
    std::string note;
};

// A port that notes when the first and the last access of a hold were:
// the time the lines held, as the device sees it (the switch of the
// scheduling class after the last access is not part of it).
class StampedPort : public PortRegisters {
public:
    explicit StampedPort(Clock& clock) : clock_(clock) {}
    void out(Reg /*reg*/, std::uint8_t /*value*/) override { stamp(); }
    std::uint8_t in(Reg /*reg*/) override
    {
        stamp();
        return 0xFF;
    }
    Error failure() const override { return {}; }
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
    RegisterLines lines(io, clock);
    lines.set_pace(kHoldDly);
    lines.allow_sleep(fifo ? &fifo_class : nullptr);
    std::vector<double> over;
    for (int i = 0; i < holds; ++i) {
        io.restart();
        lines.drive_data(0x41, Hold{kHold});
        over.push_back(static_cast<double>(io.last_ns - io.first_ns - kHold.count()) / 1000);
    }
    return Tail{fifo ? "lpterm's holds, SCHED_FIFO" : "lpterm's holds, SCHED_OTHER", summarize(over), ""};
}

// A plain clock_nanosleep to each hold's end.
Tail sleep_pacer(int holds)
{
    MonotonicClock clock;
    std::vector<double> over;
    for (int i = 0; i < holds; ++i) {
        const std::int64_t deadline = clock.fine_ns() + kHold.count();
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
    return "### Uploads, verifies and downloads through lpterm-sim\n\n" + transfers +
           "\n### Hold overshoot against the machine's\n\n" + tails + "\n### Start-up with --dly\n\n" + starts;
}

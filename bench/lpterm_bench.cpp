// lpterm-bench: how exact lpterm's timing is on this machine, what the wire
// protocol costs in port accesses, and what the program costs in CPU.
//
//   lpterm-bench [--quick] [--nice N] [--out FILE] [--sim PATH]
//
// Prints Markdown on standard output (and into FILE), ready for
// docs/performance.md; progress goes to standard error.
#include <sys/utsname.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/access_cost.h"
#include "bench/cpu_cost.h"
#include "bench/cpu_load.h"
#include "bench/ioctl_stand_in.h"
#include "bench/machine_load.h"
#include "bench/markdown_table.h"
#include "bench/protocol_cost.h"
#include "bench/real_waits.h"
#include "bench/scheduling.h"
#include "bench/start_ups.h"
#include "link/port_setup.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"

#ifndef LPTERM_SIM_BINARY
#define LPTERM_SIM_BINARY "lpterm-sim"
#endif

namespace {

struct Options {
    bool quick = false;
    int nice = 0;
    std::string out_path;
    std::string sim_binary = LPTERM_SIM_BINARY;
    std::string command_line;
};

bool parse_options(int argc, char** argv, Options& o)
{
    o.command_line = "lpterm-bench";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--quick")
            o.quick = true;
        else if (a == "--nice" && has_value)
            o.nice = std::atoi(argv[++i]);
        else if (a == "--out" && has_value)
            o.out_path = argv[++i];
        else if (a == "--sim" && has_value)
            o.sim_binary = argv[++i];
        else
            return false;
        if (a != "--out" && a != "--sim")
            o.command_line += " " + a + (a == "--nice" ? std::string(" ") + argv[i] : "");
    }
    return true;
}

void progress(const char* what) { std::fprintf(stderr, "lpterm-bench: %s\n", what); }

std::string first_line_with(const char* path, const char* key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

std::string whole_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ratio(double r) { return strprintf("%.4f", r); }

// Everything one run measures.
struct Results {
    std::string machine;
    std::string load_average_before;
    std::string load_average_after;
    int cpus = 0;
    StartUps start_ups[2];  // idle, loaded
    std::int32_t sim_dly[2] = {};
    std::vector<WaitResult> sim_waits[2];      // each with the dly calibrated under the same load
    std::vector<WaitResult> mismatched[2];     // idle with the loaded dly, loaded with the idle dly
    std::int32_t stand_in_dly = 0;
    std::vector<WaitResult> stand_in_waits[2];
    std::vector<WaitResult> stand_in_floor;    // idle, dly halved: the floor always decides
    std::vector<SchedVariant> scheduling;
    // CPUs kept busy by other programs during the idle runs: the simulated
    // port's waits, the stand-in's, and the idle side of the mismatch.
    double others_idle[3] = {-1, -1, -1};
    double others_start_ups = -1;  // during the idle start-ups
    std::vector<AccessCost> access;
    ProtocolCost protocol;
    KeyWaitCost key_wait[2];  // pty, pipe
    DownloadCost download[2];
};

void print_waits(std::FILE* out, const std::vector<WaitResult>& a, const std::vector<WaitResult>& b,
                 const char* a_label, const char* b_label)
{
    std::vector<std::string> header = {"wait", "nominal", "accesses", "runs", "pacer"};
    for (const char* label : {a_label, b_label})
        for (const char* stat : {"min", "median", "p99", "max"})
            if (*label != '\0')
                header.push_back(std::string(label) + " " + stat);
    MarkdownTable t(header);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const WaitResult& w = a[i];
        bool first = true;
        for (int p = 0; p < PACER_COUNT; ++p) {
            if (!w.measured[p])
                continue;
            std::vector<std::string> row = {first ? w.name : "", first ? strprintf("%.3f ms", w.nominal_ms) : "",
                                            first ? strprintf("%lld", static_cast<long long>(w.count)) : "",
                                            first ? strprintf("%d", w.runs) : "", pacer_name(p)};
            first = false;
            for (const Summary* s : {&w.ratio[p], i < b.size() ? &b[i].ratio[p] : nullptr}) {
                if (s == nullptr)
                    continue;
                for (double v : {s->min, s->median, s->p99, s->max})
                    row.push_back(ratio(v));
            }
            t.add(row);
        }
    }
    t.print(out);
}

// The worst figure of the program's own waits over a set of results, and
// the wait it belongs to.
struct Worst {
    double value;
    std::string wait;
};

Worst worst(const std::vector<WaitResult>& waits, double Summary::*field, bool highest)
{
    Worst w{highest ? 0 : 1e9, ""};
    for (const WaitResult& r : waits) {
        const double v = r.ratio[PACER_FLOOR].*field;
        if (highest ? v > w.value : v < w.value)
            w = {v, r.name};
    }
    return w;
}

const WaitResult* find_wait(const std::vector<WaitResult>& waits, const char* name)
{
    for (const WaitResult& w : waits)
        if (w.name == name)
            return &w;
    return nullptr;
}

double overshoot_us(const WaitResult& w, int pacer) { return (w.ratio[pacer].median - 1) * w.nominal_ms * 1000; }

void print_targets(std::FILE* out, const Results& r)
{
    MarkdownTable t({"target", "figure on this machine", "met"});
    auto yes = [](bool ok) { return std::string(ok ? "yes" : "**no**"); };

    double min_all = 1e9;
    for (const auto* set : {&r.sim_waits[0], &r.sim_waits[1], &r.mismatched[0], &r.mismatched[1],
                            &r.stand_in_waits[0], &r.stand_in_waits[1], &r.stand_in_floor})
        if (!set->empty())
            min_all = std::min(min_all, worst(*set, &Summary::min, false).value);
    for (const SchedVariant& v : r.scheduling)
        if (v.ran)
            min_all = std::min(min_all, worst(v.waits, &Summary::min, false).value);
    t.add({"no wait shorter than nominal (min ratio >= 1.00)", strprintf("lowest min %.4f, every table", min_all),
           yes(min_all >= 1.0)});

    const Worst median_idle = worst(r.sim_waits[0], &Summary::median, true);
    t.add({"median <= 1.01 idle", strprintf("highest median %.4f (%s)", median_idle.value, median_idle.wait.c_str()),
           yes(median_idle.value <= 1.01)});

    const Worst p99_loaded = worst(r.sim_waits[1], &Summary::p99, true);
    t.add({"p99 <= 1.05 with every core busy",
           strprintf("highest p99 %.4f (%s)", p99_loaded.value, p99_loaded.wait.c_str()),
           yes(p99_loaded.value <= 1.05)});

    for (int l = 0; l < 2; ++l) {
        const WaitResult* strobe = find_wait(r.sim_waits[l], "strobe 1 ms");
        if (strobe == nullptr)
            continue;
        const double ours = overshoot_us(*strobe, PACER_FLOOR);
        const double sleep = overshoot_us(*strobe, PACER_SLEEP);
        t.add({strprintf("median overshoot at 1 ms >= 10x smaller than nanosleep (%s)", l == 0 ? "idle" : "loaded"),
               strprintf("%.2f us against %.1f us (%.0fx)", ours, sleep, sleep / std::max(ours, 0.001)),
               yes(sleep >= 10 * ours)});
    }

    std::int64_t excess = 0;
    for (const ProtocolRow& p : r.protocol.rows)
        excess += p.measured - p.wire;
    t.add({"zero excess port accesses", strprintf("%lld excess in %zu cases", static_cast<long long>(excess),
                                               r.protocol.rows.size()), yes(excess == 0)});

    bool idle_ok = true;
    std::string idle_text;
    for (const KeyWaitCost& k : r.key_wait) {
        if (!k.ran) {
            idle_ok = false;
            idle_text += k.input + ": not measured; ";
            continue;
        }
        idle_ok = idle_ok && k.ticks == 0;
        idle_text += strprintf("%s: %ld ticks, %.3f ms in %.1f s; ", k.input.c_str(), k.ticks, k.runtime_ms, k.window_s);
    }
    if (idle_text.size() > 2)
        idle_text.resize(idle_text.size() - 2);
    t.add({"no CPU while waiting for a key", idle_text, yes(idle_ok)});
    t.print(out);
}

void print_start_ups(std::FILE* out, const Results& r)
{
    MarkdownTable t({"load", "start-ups", "dly min", "dly median", "dly max", "max / min", "loaded / idle median",
                     "start-up min", "start-up median", "start-up max"});
    for (int l = 0; l < 2; ++l) {
        const StartUps& s = r.start_ups[l];
        const Summary& d = s.dly_summary;
        t.add({l == 0 ? "idle" : "every core busy", strprintf("%zu", d.n), strprintf("%.0f", d.min), strprintf("%.0f", d.median),
               strprintf("%.0f", d.max), strprintf("%.3f", d.max / d.min),
               strprintf("%.3f", d.median / r.start_ups[0].dly_summary.median), strprintf("%.2f s", s.seconds.min),
               strprintf("%.2f s", s.seconds.median), strprintf("%.2f s", s.seconds.max)});
    }
    t.print(out);
    for (int l = 0; l < 2; ++l) {
        std::fprintf(out, "dly of each start-up, %s:", l == 0 ? "idle" : "every core busy");
        for (std::int32_t d : r.start_ups[l].dly)
            std::fprintf(out, " %d", d);
        std::fprintf(out, "\n\n");
    }
}

void print_access(std::FILE* out, const Results& r)
{
    MarkdownTable t({"backend", "ns per access", "accesses per ms", "accesses timed"});
    for (const AccessCost& a : r.access)
        t.add({a.backend, strprintf("%.2f", a.ns_per_access), strprintf("%.0f", 1e6 / a.ns_per_access),
               strprintf("%ld x 7", a.accesses)});
    t.print(out);
}

void print_protocol(std::FILE* out, const Results& r)
{
    MarkdownTable t({"what", "wire format", "wire accesses", "lpterm's accesses", "excess"});
    for (const ProtocolRow& p : r.protocol.rows)
        t.add({p.what, p.formula, strprintf("%lld", static_cast<long long>(p.wire)),
               strprintf("%lld", static_cast<long long>(p.measured)),
               strprintf("%lld", static_cast<long long>(p.measured - p.wire))});
    t.print(out);
}

void print_cpu(std::FILE* out, const Results& r)
{
    MarkdownTable t({"state", "measured over", "CPU (utime + stime)", "CPU (scheduler)", "context switches",
                     "notes"});
    for (const KeyWaitCost& k : r.key_wait) {
        if (!k.ran) {
            t.add({"lpterm-sim waiting for a key, input a " + k.input, "-", "-", "-", "-", k.problem});
            continue;
        }
        t.add({"lpterm-sim waiting for a key, input a " + k.input, strprintf("%.1f s", k.window_s),
               strprintf("%ld ticks", k.ticks), strprintf("%.3f ms", k.runtime_ms), strprintf("%ld", k.wakeups),
               strprintf("start-up %.2f s; %s", k.start_up_s, k.ended_cleanly ? "ended cleanly" : "had to be killed")});
    }
    for (int l = 0; l < 2; ++l) {
        const DownloadCost& d = r.download[l];
        t.add({strprintf("download of %d characters (%s)", d.characters, l == 0 ? "idle" : "every core busy"),
               strprintf("%.2f s", d.wall_s), strprintf("%.2f s", d.cpu_s), "-", "-",
               strprintf("%.0f %% of one core", 100 * d.cpu_s / d.wall_s)});
    }
    t.print(out);
}

void print_others(std::FILE* out, double cpus)
{
    if (cpus >= 0)
        std::fprintf(out, "While the idle runs above went, other programs kept %.1f CPUs busy on average.\n\n", cpus);
}

void print_scheduling(std::FILE* out, const Results& r)
{
    MarkdownTable t({"conditions", "dly", "wait", "runs", "min", "median", "p99", "max"});
    for (const SchedVariant& v : r.scheduling) {
        if (!v.ran) {
            t.add({v.label, "-", "-", "-", "-", "-", "-", v.note});
            continue;
        }
        bool first = true;
        for (const WaitResult& w : v.waits) {
            const Summary& s = w.ratio[PACER_FLOOR];
            t.add({first ? v.label : "", first ? strprintf("%d", v.dly) : "", w.name, strprintf("%d", w.runs),
                   ratio(s.min), ratio(s.median), ratio(s.p99), ratio(s.max)});
            first = false;
        }
    }
    t.print(out);
}

void print_report(std::FILE* out, const Options& o, const Results& r)
{
    std::fprintf(out, "## Figures\n\n");
    std::fprintf(out, "Made by `%s` on %s.\n", o.command_line.c_str(), r.machine.c_str());
    std::fprintf(out, "Load average before: %s; after: %s.\n", r.load_average_before.c_str(),
                 r.load_average_after.c_str());
    std::fprintf(out, "\"Loaded\" is %d spinning child processes (one per online CPU) at nice %d in the "
                      "benchmark's own session, started and killed by the benchmark.\n\n", r.cpus, o.nice);

    std::fprintf(out, "### Targets\n\n");
    print_targets(out, r);

    std::fprintf(out, "### Waits on the real clock, simulated port: measured / nominal\n\n");
    std::fprintf(out, "Each side runs with the dly calibrated under its own conditions, as lpterm started there "
                      "would: idle dly = %d, loaded dly = %d (medians of the start-ups below). p99 is by nearest "
                      "rank: with fewer than 100 runs it is the max.\n\n", r.sim_dly[0], r.sim_dly[1]);
    print_waits(out, r.sim_waits[0], r.sim_waits[1], "idle", "loaded");
    print_others(out, r.others_idle[0]);

    std::fprintf(out, "### Calibrated under one load, run under the other\n\n");
    std::fprintf(out, "Left: idle, with the loaded dly (%d), so every count alone is short. Right: loaded, with "
                      "the idle dly (%d), so every count alone is long.\n\n", r.sim_dly[1], r.sim_dly[0]);
    print_waits(out, r.mismatched[0], r.mismatched[1], "idle", "loaded");
    print_others(out, r.others_idle[2]);

    if (!r.stand_in_waits[0].empty()) {
        std::fprintf(out, "### Short waits on the ppdev stand-in backend (one ioctl per access)\n\n");
        std::fprintf(out, "dly = %d, calibrated on this backend at idle; the loaded side keeps it.\n\n",
                     r.stand_in_dly);
        print_waits(out, r.stand_in_waits[0], r.stand_in_waits[1], "idle", "loaded");
        print_others(out, r.others_idle[1]);
        std::fprintf(out, "The same waits with dly halved (%d), so that the clock floor always decides: how far "
                          "past nominal the floor stops on a slow backend.\n\n", r.stand_in_dly / 2);
        print_waits(out, r.stand_in_floor, {}, "idle", "");
    }

    std::fprintf(out, "### The scheduler under load: 1 ms strobe and 17 ms hold, lpterm's own waits\n\n");
    print_scheduling(out, r);

    std::fprintf(out, "### Calibration and start-up (simulated port, real clock)\n\n");
    print_start_ups(out, r);
    if (r.others_start_ups >= 0)
        std::fprintf(out, "While the idle start-ups went, other programs kept %.1f CPUs busy on average.\n\n",
                     r.others_start_ups);

    std::fprintf(out, "### Cost of one port access\n\n");
    print_access(out, r);

    std::fprintf(out, "### Protocol cost in port accesses (virtual clock, dly = %d, s = %lld)\n\n", r.protocol.dly,
                 static_cast<long long>(r.protocol.settle));
    print_protocol(out, r);

    std::fprintf(out, "### CPU\n\n");
    print_cpu(out, r);
}

std::string machine_text(int cpus)
{
    utsname u{};
    uname(&u);
    const std::string model = first_line_with("/proc/cpuinfo", "model name");
    const std::string clocksource = whole_line("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    char date[32] = "";
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d", gmtime(&now));
    return strprintf("%s: %d CPUs, %s, Linux %s, clock source %s", date, cpus, model.c_str(), u.release,
                  clocksource.c_str());
}

std::string load_average()
{
    const std::string line = whole_line("/proc/loadavg");
    std::size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i)
        end = line.find(' ', end + (i > 0));
    return line.substr(0, end);
}

// The simulated port on the real clock, as lpterm-sim runs it.
struct RealSimPort {
    SimPort io;
    MonotonicClock clock;
    Port port{io, clock, SimPort::kBase, 0};
    RealSimPort() { io.device().recording = false; }
    HoldLines hold_lines() { return [this](int v) { io.device().faults.hold_lines = v; }; }
};

struct StandInPort {
    IoctlStandInPort io;
    MonotonicClock clock;
    Port port{io, clock, SimPort::kBase, 0};
    HoldLines hold_lines()
    {
        return [this](int v) { io.held = static_cast<std::uint8_t>(v < 0 ? 0xFF : v); };
    }
};

void cool_down()
{
    const timespec pause{5, 0};  // let the machine settle after the load
    nanosleep(&pause, nullptr);
}

WaitPlan plan(WaitSet set, int divisor, bool sleep = true)
{
    WaitPlan p;
    p.set = set;
    p.runs_divisor = divisor;
    p.pacers[PACER_SLEEP] = sleep;
    return p;
}

void measure(const Options& o, Results& r)
{
    const int divisor = o.quick ? 10 : 1;
    const int start_ups = o.quick ? 3 : 8;
    r.cpus = online_cpus();
    r.machine = machine_text(r.cpus);
    r.load_average_before = load_average();

    progress("protocol cost on the virtual clock");
    r.protocol = measure_protocol_cost();
    progress("port access cost");
    r.access = measure_access_costs();

    RealSimPort sim;
    StandInPort stand_in;
    std::FILE* sink = std::fopen("/dev/null", "w");

    progress("start-ups and waits, idle");
    {
        const OtherLoad others;
        r.start_ups[0] = measure_start_ups(start_ups);
        r.others_start_ups = others.cpus();
    }
    r.sim_dly[0] = static_cast<std::int32_t>(r.start_ups[0].dly_summary.median);
    sim.port.dly = r.sim_dly[0];
    {
        const OtherLoad others;
        r.sim_waits[0] = measure_waits(sim.port, plan(WAITS_ALL, divisor), sim.hold_lines());
        r.others_idle[0] = others.cpus();
    }

    if (stand_in.io.ok()) {
        progress("ppdev stand-in: calibration and short waits, idle");
        const OtherLoad others;
        calibrate_dly(stand_in.port, sink);
        r.stand_in_dly = stand_in.port.dly;
        r.stand_in_waits[0] = measure_waits(stand_in.port, plan(WAITS_SHORT, divisor), stand_in.hold_lines());
        r.others_idle[1] = others.cpus();
        stand_in.port.dly = r.stand_in_dly / 2;
        WaitPlan floor_only = plan(WAITS_SHORT, divisor, false);
        floor_only.pacers[PACER_COUNT_ONLY] = false;
        r.stand_in_floor = measure_waits(stand_in.port, floor_only, stand_in.hold_lines());
        stand_in.port.dly = r.stand_in_dly;
    }

    progress("CPU while lpterm-sim waits for a key, and of a download");
    r.key_wait[0] = measure_key_wait(o.sim_binary, true, o.quick ? 1.0 : 3.0);
    r.key_wait[1] = measure_key_wait(o.sim_binary, false, o.quick ? 1.0 : 3.0);
    r.download[0] = measure_download(r.sim_dly[0]);

    {
        progress("start-ups and waits, every core busy");
        CpuLoad load(r.cpus, o.nice);
        r.start_ups[1] = measure_start_ups(start_ups);
        r.sim_dly[1] = static_cast<std::int32_t>(r.start_ups[1].dly_summary.median);
        sim.port.dly = r.sim_dly[1];
        r.sim_waits[1] = measure_waits(sim.port, plan(WAITS_ALL, divisor), sim.hold_lines());
        sim.port.dly = r.sim_dly[0];
        r.mismatched[1] = measure_waits(sim.port, plan(WAITS_SHORT, divisor, false), sim.hold_lines());
        if (stand_in.io.ok()) {
            progress("ppdev stand-in: short waits, every core busy");
            r.stand_in_waits[1] = measure_waits(stand_in.port, plan(WAITS_SHORT, divisor), stand_in.hold_lines());
        }
        r.download[1] = measure_download(r.sim_dly[1]);
    }
    cool_down();
    progress("idle again, with the loaded dly");
    sim.port.dly = r.sim_dly[1];
    {
        const OtherLoad others;
        r.mismatched[0] = measure_waits(sim.port, plan(WAITS_SHORT, divisor, false), sim.hold_lines());
        r.others_idle[2] = others.cpus();
    }
    std::fclose(sink);

    progress("the scheduler under load");
    r.scheduling = measure_scheduling(r.cpus, divisor);
    r.load_average_after = load_average();
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: lpterm-bench [--quick] [--nice N] [--out FILE] [--sim PATH]\n");
        return 2;
    }
    Results r;
    measure(o, r);
    print_report(stdout, o, r);
    if (!o.out_path.empty()) {
        std::FILE* f = std::fopen(o.out_path.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "lpterm-bench: cannot write %s: %s\n", o.out_path.c_str(), std::strerror(errno));
            return 1;
        }
        print_report(f, o, r);
        std::fclose(f);
        progress(("Markdown written to " + o.out_path).c_str());
    }
    return 0;
}

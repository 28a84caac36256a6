// SPDX-License-Identifier: GPL-2.0-or-later
// lpterm-bench: how exact lpterm's timing is on this machine, what the wire
// protocol costs in port accesses, and what the program costs in CPU.
//
//   lpterm-bench [--quick] [--timing] [--nice N] [--out FILE] [--sim PATH]
//
// --timing runs only the tables of the clock-ended waits (bench/timing_tables.h).
// Prints Markdown on standard output (and into FILE, with the picture
// download-pacing.svg beside it), ready for docs/performance.md; progress
// goes to standard error.
#include <sys/utsname.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_port.h"
#include "bench/cpu_load.h"
#include "bench/ioctl_stand_in.h"
#include "bench/machine_load.h"
#include "bench/markdown_table.h"
#include "bench/report.h"
#include "bench/results.h"
#include "bench/timing_tables.h"
#include "link/calibration.h"
#include "platform/fifo_class.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"

#ifndef LPTERM_SIM_BINARY
#define LPTERM_SIM_BINARY "lpterm-sim"
#endif

namespace {

struct Options {
    bool quick = false;
    bool timing_only = false;
    int nice = 0;
    std::string out_path;
    std::string sim_binary = LPTERM_SIM_BINARY;
    std::string command_line;
};

bool parse_options(int argc, char** argv, Options& o)
{
    o.command_line = "lpterm-bench";  // what scripts/lpterm-dev bench runs
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--quick")
            o.quick = true;
        else if (a == "--timing")
            o.timing_only = true;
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

std::string machine_text(int cpus, int online)
{
    utsname u{};
    uname(&u);
    const std::string model = first_line_with("/proc/cpuinfo", "model name");
    const std::string clocksource = whole_line("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    char date[32] = "";
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d", gmtime(&now));
    return strprintf("%s: %d CPUs to use (of %d online), %s, Linux %s, clock source %s", date, cpus, online,
                     model.c_str(), u.release, clocksource.c_str());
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
    BenchPort port{io, clock};
    RealSimPort() { io.device().recording = false; }
    HoldLines hold_lines()
    {
        return [this](int v) { io.device().faults.hold_lines = v; };
    }
};

struct StandInPort {
    IoctlStandInPort io;
    MonotonicClock clock;
    BenchPort port{io, clock};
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
    r.cpus = usable_cpus();
    r.machine = machine_text(r.cpus, online_cpus());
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
    sim.port.set_dly(r.sim_dly[0]);
    {
        const OtherLoad others;
        r.sim_waits[0] = measure_waits(sim.port, plan(WAITS_ALL, divisor), sim.hold_lines());
        r.others_idle[0] = others.cpus();
    }

    if (stand_in.io.ok()) {
        progress("ppdev stand-in: calibration and short waits, idle");
        const OtherLoad others;
        calibrate_dly(stand_in.port.port, sink);
        r.stand_in_dly = stand_in.port.port.dly;
        r.stand_in_waits[0] = measure_waits(stand_in.port, plan(WAITS_SHORT, divisor), stand_in.hold_lines());
        r.others_idle[1] = others.cpus();
        stand_in.port.set_dly(r.stand_in_dly / 2);
        WaitPlan floor_only = plan(WAITS_SHORT, divisor, false);
        floor_only.pacers[PACER_COUNT_ONLY] = false;
        r.stand_in_floor = measure_waits(stand_in.port, floor_only, stand_in.hold_lines());
        stand_in.port.set_dly(r.stand_in_dly);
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
        sim.port.set_dly(r.sim_dly[1]);
        r.sim_waits[1] = measure_waits(sim.port, plan(WAITS_ALL, divisor), sim.hold_lines());
        sim.port.set_dly(r.sim_dly[0]);
        r.mismatched[1] = measure_waits(sim.port, plan(WAITS_SHORT, divisor, false), sim.hold_lines());
        if (stand_in.io.ok()) {
            progress("ppdev stand-in: short waits, every core busy");
            r.stand_in_waits[1] = measure_waits(stand_in.port, plan(WAITS_SHORT, divisor), stand_in.hold_lines());
        }
        r.download[1] = measure_download(r.sim_dly[1]);
    }
    cool_down();
    progress("idle again, with the loaded dly");
    sim.port.set_dly(r.sim_dly[1]);
    {
        const OtherLoad others;
        r.mismatched[0] = measure_waits(sim.port, plan(WAITS_SHORT, divisor, false), sim.hold_lines());
        r.others_idle[2] = others.cpus();
    }
    std::fclose(sink);

    progress("the scheduler under load");
    r.scheduling = measure_scheduling(r.cpus, divisor);

    progress("a download four ways: quiet, half the CPUs busy, all busy");
    const int lines = o.quick ? 1 : 5;
    r.pacing_dly = download_pacing_dly();
    FifoClass fifo;
    RealtimeClass* realtime = fifo.enter() ? &fifo : nullptr;
    if (realtime != nullptr)
        fifo.leave();
    for (int l = 0; l < Results::kPacingLoads; ++l) {
        const int processes = l == 0 ? 0 : l == 1 ? r.cpus / 2 : r.cpus;
        r.pacing_load_processes[l] = processes;
        const OtherLoad others;
        CpuLoad load(processes, o.nice);
        r.pacing[l] = measure_download_pacing(r.pacing_dly, lines, realtime);
        if (l == 0)
            r.others_pacing_quiet = others.cpus();
    }
    r.load_average_after = load_average();
}

// The picture of the download's strobes and holds, beside the Markdown.
void write_svg(const std::string& markdown_path, const Results& r)
{
    const std::size_t slash = markdown_path.rfind('/');
    const std::string path =
        (slash == std::string::npos ? std::string() : markdown_path.substr(0, slash + 1)) + "download-pacing.svg";
    std::vector<std::string> loads;
    std::vector<std::vector<DownloadRun>> runs;
    for (int l = 0; l < Results::kPacingLoads; ++l) {
        loads.push_back(l == 0 ? "quiet" : strprintf("%d of %d CPUs busy", r.pacing_load_processes[l], r.cpus));
        runs.push_back(r.pacing[l]);
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::fprintf(stderr, "lpterm-bench: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    const std::string svg = download_pacing_svg(loads, runs);
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);
    progress(("picture written to " + path).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: lpterm-bench [--quick] [--timing] [--nice N] [--out FILE] [--sim PATH]\n");
        return 2;
    }
    if (o.timing_only) {
        const std::string tables = timing_tables(o.sim_binary, usable_cpus(), o.nice, o.quick);
        std::fputs(tables.c_str(), stdout);
        if (!o.out_path.empty())
            std::ofstream(o.out_path) << tables;
        return 0;
    }
    Results r;
    measure(o, r);
    progress("the clock-ended waits");
    const std::string tables = timing_tables(o.sim_binary, r.cpus, o.nice, o.quick);
    print_report(stdout, o.command_line, o.nice, r);
    std::fputs(tables.c_str(), stdout);
    if (!o.out_path.empty()) {
        std::FILE* f = std::fopen(o.out_path.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "lpterm-bench: cannot write %s: %s\n", o.out_path.c_str(), std::strerror(errno));
            return 1;
        }
        print_report(f, o.command_line, o.nice, r);
        std::fputs(tables.c_str(), f);
        std::fclose(f);
        progress(("Markdown written to " + o.out_path).c_str());
        write_svg(o.out_path, r);
    }
    return 0;
}

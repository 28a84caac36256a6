// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/report.h"

#include <algorithm>

#include "bench/markdown_table.h"

namespace {

std::string ratio(double r) { return strprintf("%.4f", r); }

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
                                            first ? strprintf(w.clocked ? "%lld, then the clock" : "%lld",
                                                              static_cast<long long>(w.count))
                                                  : "",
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

const DownloadRun* pacing_run(const Results& r, int load, int pacer)
{
    for (const DownloadRun& d : r.pacing[load])
        if (d.pacer == pacer)
            return &d;
    return nullptr;
}

void print_pacing_targets(MarkdownTable& t, const Results& r)
{
    auto yes = [](bool ok) { return std::string(ok ? "yes" : "**no**"); };
    const char* loads[] = {"quiet", "half the CPUs busy"};
    for (int l = 0; l < 2; ++l) {
        const DownloadRun* d = pacing_run(r, l, DL_HOLDS);
        if (d == nullptr)
            return;
        const double cpu = 100 * d->cpu_s / d->wall_s;
        t.add(
            {strprintf("download: at most 3 %% of one core, %s", loads[l]), strprintf("%.1f %%", cpu), yes(cpu <= 3)});
        const double took = d->wall_s / d->nominal_s;
        t.add(
            {strprintf("download: at most 1.01 x nominal, %s", loads[l]), strprintf("%.4f", took), yes(took <= 1.01)});
    }
    double lowest = 1e9;
    for (int l = 0; l < Results::kPacingLoads; ++l)
        if (const DownloadRun* d = pacing_run(r, l, DL_HOLDS))
            lowest = std::min(lowest, d->ratio.min);
    t.add(
        {"download: no strobe or hold short (lowest >= 1.0000)", strprintf("lowest %.4f", lowest), yes(lowest >= 1.0)});
    // How late a quiet machine wakes a sleeper depends on how deep its CPUs
    // idle (on this virtual machine a 17 ms sleep woke 40 to 120 us late
    // from one run to the next): the overshoot is set against the plain
    // nanosleep pacer's of the same run. Under the real-time class a hold
    // spins its whole margin and ends close to its time; outside it, it
    // wakes at most 50 us before its end, and ends that much sooner than
    // a plain sleep, no more.
    const DownloadRun* ordinary = pacing_run(r, 0, DL_HOLDS);
    const DownloadRun* realtime = pacing_run(r, 0, DL_HOLDS_REALTIME);
    const DownloadRun* sleeper = pacing_run(r, 0, DL_NANOSLEEP);
    struct Overshoot {
        const DownloadRun* run;
        const char* what;
        double share;  // of the sleep pacer's
    };
    for (const Overshoot& o : {Overshoot{realtime, "under the real-time class: at most a fifth of", 0.2},
                               Overshoot{ordinary, "without it (--no-realtime): no more than", 1.0}})
        if (o.run != nullptr && sleeper != nullptr)
            t.add({strprintf("download quiet, %s nanosleep's median overshoot (1 ms strobe, 17 ms hold)", o.what),
                   strprintf("%.1f us and %.1f us against %.1f us and %.1f us", o.run->strobe_overshoot_us,
                             o.run->hold_overshoot_us, sleeper->strobe_overshoot_us, sleeper->hold_overshoot_us),
                   yes(o.run->strobe_overshoot_us <= o.share * sleeper->strobe_overshoot_us &&
                       o.run->hold_overshoot_us <= o.share * sleeper->hold_overshoot_us)});
    if (ordinary != nullptr && realtime != nullptr) {
        const double a = 100 * realtime->cpu_s / realtime->wall_s;
        const double b = 100 * ordinary->cpu_s / ordinary->wall_s;
        t.add({"download quiet: the holds' CPU under the real-time class at most 3 x that without it",
               strprintf("%.2f %% against %.2f %%", a, b), yes(a <= 3 * b)});
    }
    // The max is one hold: with every CPU busy a stall of the machine that
    // takes every thread alike (the nanosleep pacer's too) decides it
    // outside the real-time class.
    const DownloadRun* busy = pacing_run(r, 2, DL_BUSY);
    for (const int pacer : {DL_HOLDS, DL_HOLDS_REALTIME}) {
        const DownloadRun* ours = pacing_run(r, 2, pacer);
        if (ours == nullptr || busy == nullptr)
            continue;
        const bool with_max = pacer == DL_HOLDS_REALTIME;
        t.add({strprintf("download with every CPU busy, %s: p99%s no worse than the busy loop's",
                         download_pacer_name(pacer), with_max ? " and max" : ""),
               strprintf("%.4f, %.4f against %.4f, %.4f", ours->ratio.p99, ours->ratio.max, busy->ratio.p99,
                         busy->ratio.max),
               yes(ours->ratio.p99 <= busy->ratio.p99 && (!with_max || ours->ratio.max <= busy->ratio.max))});
    }
}

void print_targets(std::FILE* out, const Results& r)
{
    MarkdownTable t({"target", "figure on this machine", "met"});
    auto yes = [](bool ok) { return std::string(ok ? "yes" : "**no**"); };

    double min_all = 1e9;
    for (const auto* set : {&r.sim_waits[0], &r.sim_waits[1], &r.mismatched[0], &r.mismatched[1], &r.stand_in_waits[0],
                            &r.stand_in_waits[1], &r.stand_in_floor})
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

    // Blocks are left out: their rows per byte say the same per unit. A
    // byte is two nibbles, each a poll, a settle, an acknowledge and a
    // release: eight accesses and clock readings around its waits, a
    // microsecond each on the virtual clock.
    std::int64_t worst_char = 0;
    std::int64_t worst_byte = 0;
    for (const ProtocolRow& p : r.protocol.rows) {
        if (p.what.rfind("received block", 0) == 0)
            continue;
        std::int64_t& worst_of = p.what.rfind("received byte", 0) == 0 ? worst_byte : worst_char;
        worst_of = std::max(worst_of, p.measured - p.wire);
    }
    t.add({"protocol time: at most 10 write times of excess per character or pulse, 16 per received byte (the "
           "virtual clock's own readings and the accesses around the waits, a microsecond each)",
           strprintf("worst excess %lld and %lld", static_cast<long long>(worst_char),
                     static_cast<long long>(worst_byte)),
           yes(worst_char <= 10 && worst_byte <= 16)});

    print_pacing_targets(t, r);

    bool idle_ok = true;
    std::string idle_text;
    for (const KeyWaitCost& k : r.key_wait) {
        if (!k.ran) {
            idle_ok = false;
            idle_text += k.input + ": not measured; ";
            continue;
        }
        idle_ok = idle_ok && k.ticks == 0;
        idle_text +=
            strprintf("%s: %ld ticks, %.3f ms in %.1f s; ", k.input.c_str(), k.ticks, k.runtime_ms, k.window_s);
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
        t.add({l == 0 ? "idle" : "every core busy", strprintf("%zu", d.n), strprintf("%.0f", d.min),
               strprintf("%.0f", d.median), strprintf("%.0f", d.max), strprintf("%.3f", d.max / d.min),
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
    MarkdownTable t({"what", "wire format", "wire time", "lpterm's time", "excess", "lpterm's accesses"});
    for (const ProtocolRow& p : r.protocol.rows)
        t.add({p.what, p.formula, strprintf("%lld", static_cast<long long>(p.wire)),
               strprintf("%lld", static_cast<long long>(p.measured)),
               strprintf("%lld", static_cast<long long>(p.measured - p.wire)),
               strprintf("%lld", static_cast<long long>(p.accesses))});
    t.print(out);
}

void print_cpu(std::FILE* out, const Results& r)
{
    MarkdownTable t({"state", "measured over", "CPU (utime + stime)", "CPU (scheduler)", "context switches", "notes"});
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

void print_pacing(std::FILE* out, const Results& r)
{
    MarkdownTable t({"load", "pacer", "characters", "nominal", "took", "took / nominal", "CPU (one core)", "lowest",
                     "median", "p99", "max", "strobe median overshoot", "17 ms hold median overshoot", "margin"});
    for (int l = 0; l < Results::kPacingLoads; ++l) {
        const std::string load = l == 0 ? "quiet" : strprintf("%d of %d CPUs busy", r.pacing_load_processes[l], r.cpus);
        bool first = true;
        for (const DownloadRun& d : r.pacing[l]) {
            t.add({first ? load : "", download_pacer_name(d.pacer), strprintf("%d", d.characters),
                   strprintf("%.3f s", d.nominal_s), strprintf("%.3f s", d.wall_s),
                   strprintf("%.4f", d.wall_s / d.nominal_s), strprintf("%.1f %%", 100 * d.cpu_s / d.wall_s),
                   ratio(d.ratio.min), ratio(d.ratio.median), ratio(d.ratio.p99), ratio(d.ratio.max),
                   strprintf("%.1f us", d.strobe_overshoot_us), strprintf("%.1f us", d.hold_overshoot_us),
                   d.pacer >= DL_HOLDS ? strprintf("%.0f us", static_cast<double>(d.margin_ns) / 1000) : "-"});
            first = false;
        }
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

}  // namespace

void print_report(std::FILE* out, const std::string& command, int load_nice, const Results& r)
{
    std::fprintf(out, "## Figures\n\n");
    std::fprintf(out, "Made by `%s` on %s.\n", command.c_str(), r.machine.c_str());
    std::fprintf(out, "Load average before: %s; after: %s.\n", r.load_average_before.c_str(),
                 r.load_average_after.c_str());
    std::fprintf(out,
                 "\"Loaded\" is %d spinning child processes (one per CPU it may use) at nice %d in the "
                 "benchmark's own session, started and killed by the benchmark.\n\n",
                 r.cpus, load_nice);

    std::fprintf(out, "### Targets\n\n");
    print_targets(out, r);

    std::fprintf(out, "### download: time and CPU\n\n");
    std::fprintf(out,
                 "The same text, typed as a download does, through the simulated port on the real clock at "
                 "a dly calibrated quiet on that port (%d), each way in turn; the device takes every strobe "
                 "and hold in time, and lowest to max are their measured / nominal. \"Busy\" is that many "
                 "spinning child processes. The picture download-pacing.svg shows the same ratios.\n\n",
                 r.pacing_dly);
    print_pacing(out, r);
    print_others(out, r.others_pacing_quiet);

    std::fprintf(out, "### Counted waits on the real clock, simulated port: measured / nominal\n\n");
    std::fprintf(out,
                 "Each side runs with the dly calibrated under its own conditions, as lpterm started there "
                 "would: idle dly = %d, loaded dly = %d (medians of the start-ups below). p99 is by nearest "
                 "rank: with fewer than 100 runs it is the max.\n\n",
                 r.sim_dly[0], r.sim_dly[1]);
    print_waits(out, r.sim_waits[0], r.sim_waits[1], "idle", "loaded");
    print_others(out, r.others_idle[0]);

    std::fprintf(out, "### Calibrated under one load, run under the other\n\n");
    std::fprintf(out,
                 "Left: idle, with the loaded dly (%d), so every count alone is short. Right: loaded, with "
                 "the idle dly (%d), so every count alone is long.\n\n",
                 r.sim_dly[1], r.sim_dly[0]);
    print_waits(out, r.mismatched[0], r.mismatched[1], "idle", "loaded");
    print_others(out, r.others_idle[2]);

    if (!r.stand_in_waits[0].empty()) {
        std::fprintf(out, "### Short waits on the ppdev stand-in backend (one ioctl per access)\n\n");
        std::fprintf(out, "dly = %d, calibrated on this backend at idle; the loaded side keeps it.\n\n",
                     r.stand_in_dly);
        print_waits(out, r.stand_in_waits[0], r.stand_in_waits[1], "idle", "loaded");
        print_others(out, r.others_idle[1]);
        std::fprintf(out,
                     "The same waits with dly halved (%d), so that the clock floor always decides: how far "
                     "past nominal the floor stops on a slow backend.\n\n",
                     r.stand_in_dly / 2);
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

    std::fprintf(
        out,
        "### Protocol cost in write times (virtual clock, dly = %d, settle = %lld write times, sleep margin %lld "
        "us)\n\n",
        r.protocol.dly, static_cast<long long>(r.protocol.settle), static_cast<long long>(r.protocol.margin_ns / 1000));
    std::fprintf(out, "Times are in write times, 1/dly ms each, as the wire format counts them; the accesses are "
                      "those the program still makes (a hold that sleeps makes few).\n\n");
    print_protocol(out, r);

    std::fprintf(out, "### CPU\n\n");
    print_cpu(out, r);
}

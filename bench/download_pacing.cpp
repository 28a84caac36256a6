// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench/download_pacing.h"

#include <time.h>

#include <algorithm>

#include "bench/bench_port.h"
#include "bench/markdown_table.h"
#include "link/calibration.h"
#include "link/control_lines.h"
#include "link/transmitter.h"
#include "link/wire.h"
#include "link/wire_cost.h"
#include "platform/monotonic_clock.h"
#include "platform/sim/sim_port.h"

namespace {

double thread_cpu_s()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string text_of(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\"\r";
    return text;
}

// The strobe and the hold of c as a download from a file plays them.
CharTiming timing_of(std::uint8_t c)
{
    int fast_countdown = 0;
    return char_timing(c, KIND_OTHER, fast_countdown);
}

// A hold as a plain sleep: the value written, then asleep for the nominal
// time. It is written a few times (a fraction of a microsecond), as the
// simulated device takes a strobe of fewer accesses for a glitch.
void sleep_hold(Port& port, Nanos nominal, std::uint8_t value)
{
    for (int i = 0; i < SimDevice::kMinStrobe; ++i)
        port.lines->drive_data(value);
    port.clock.sleep_until_ns(port.clock.fine_ns() + nominal.count());
}

void sleep_char(Port& port, std::uint8_t c)
{
    const CharTiming t = timing_of(c);
    port.lines->drive_data(c);
    sleep_hold(port, t.char_dly, static_cast<std::uint8_t>(c | STROBE_BIT));
    sleep_hold(port, t.char_dly * t.hold_units, c);
}

double median_overshoot_us(std::vector<double> ns, double nominal_ns)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return (ns[ns.size() / 2] - nominal_ns) / 1000;
}

// The simulated port on the real clock, the device taking its time there.
struct TimedSimPort {
    SimPort io;
    MonotonicClock clock;
    BenchPort bench{io, clock};
    TimedSimPort() { io.time_device_by(&clock); }
};

DownloadRun run_one(int pacer, std::int32_t dly, const std::string& text, RealtimeClass* realtime)
{
    TimedSimPort timed;
    SimPort& io = timed.io;
    MonotonicClock& clock = timed.clock;
    Port& port = timed.bench.port;
    timed.bench.set_dly(dly);
    if (pacer == DL_HOLDS)
        timed.bench.lines.allow_sleep(nullptr);
    if (pacer == DL_HOLDS_REALTIME)
        timed.bench.lines.allow_sleep(realtime);
    set_output_mode(port);
    Transmitter tx;
    io.device().clear_record();

    DownloadRun r;
    r.pacer = pacer;
    r.characters = static_cast<int>(text.size());
    const double c0 = thread_cpu_s();
    const std::int64_t t0 = clock.fine_ns();
    for (const char ch : text) {
        if (pacer == DL_NANOSLEEP)
            sleep_char(port, static_cast<std::uint8_t>(ch));
        else
            send_char(port, tx, nullptr, true, KIND_OTHER, static_cast<unsigned char>(ch));
    }
    port.lines->drive_data(0);  // ends the last hold
    r.wall_s = static_cast<double>(clock.fine_ns() - t0) / 1e9;
    r.cpu_s = thread_cpu_s() - c0;
    r.margin_ns = timed.bench.lines.waits().sleep_margin_ns;

    std::vector<double> strobes;
    std::vector<double> holds;
    double nominal = 0;
    for (const KeyRecord& k : io.device().keys()) {
        const CharTiming t = timing_of(k.code);
        const auto strobe_ns = static_cast<double>(t.char_dly.count());
        const auto hold_ns = static_cast<double>((t.char_dly * t.hold_units).count());
        nominal += static_cast<double>(char_cost(t, true).count());
        r.ratios.push_back(static_cast<double>(k.strobe_ns) / strobe_ns);
        r.ratios.push_back(static_cast<double>(k.hold_ns) / hold_ns);
        strobes.push_back(static_cast<double>(k.strobe_ns));
        if (t.hold_units == HOLD_CHAR)
            holds.push_back(static_cast<double>(k.hold_ns));
    }
    r.nominal_s = nominal / 1e9;
    r.ratio = summarize(r.ratios);
    r.strobe_overshoot_us = median_overshoot_us(strobes, static_cast<double>(Nanos(CHAR_DLY).count()));
    r.hold_overshoot_us = median_overshoot_us(holds, static_cast<double>(Nanos(CHAR_DLY * HOLD_CHAR).count()));
    return r;
}

// The fraction of samples at or below x.
double share_at(const std::vector<double>& sorted, double x)
{
    return static_cast<double>(std::upper_bound(sorted.begin(), sorted.end(), x) - sorted.begin()) /
           static_cast<double>(sorted.size());
}

}  // namespace

const char* download_pacer_name(int pacer)
{
    switch (pacer) {
    case DL_BUSY: return "busy loop (--busy-wait)";
    case DL_NANOSLEEP: return "nanosleep";
    case DL_HOLDS: return "lpterm's holds";
    default: return "lpterm's holds, real-time class";
    }
}

std::int32_t download_pacing_dly()
{
    TimedSimPort timed;
    std::FILE* sink = std::fopen("/dev/null", "w");
    calibrate_dly(timed.bench.port, sink);
    std::fclose(sink);
    return timed.bench.port.dly;
}

std::vector<DownloadRun> measure_download_pacing(std::int32_t dly, int lines, RealtimeClass* realtime)
{
    const std::string text = text_of(lines);
    std::vector<DownloadRun> runs;
    for (int p = 0; p < DL_PACERS; ++p)
        if (p != DL_HOLDS_REALTIME || realtime != nullptr)
            runs.push_back(run_one(p, dly, text, realtime));
    return runs;
}

// Cumulative distributions of measured / nominal from 1.0 to 1.01, one
// panel per load, one curve per pacer; what lies beyond 1.01 is the gap
// under 100 % at the right edge.
std::string download_pacing_svg(const std::vector<std::string>& loads,
                                const std::vector<std::vector<DownloadRun>>& runs)
{
    constexpr double kW = 300, kH = 220, kLeft = 45, kTop = 30, kPlotW = 230, kPlotH = 150;
    constexpr double kLow = 1.0, kHigh = 1.01;
    const char* colours[DL_PACERS] = {"#c0392b", "#2471a3", "#1e8449", "#7d3c98"};
    std::string svg = strprintf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                                "font-family=\"sans-serif\" font-size=\"11\">\n",
                                kW * static_cast<double>(loads.size()), kH + 40);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    for (std::size_t l = 0; l < loads.size() && l < runs.size(); ++l) {
        const double x0 = kW * static_cast<double>(l) + kLeft;
        svg += strprintf("<text x=\"%.0f\" y=\"18\">%s</text>\n", x0, loads[l].c_str());
        svg += strprintf("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" "
                         "stroke=\"#888\"/>\n",
                         x0, kTop, kPlotW, kPlotH);
        for (double t = kLow; t <= kHigh + 1e-9; t += 0.0025)
            svg += strprintf("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%.4f</text>\n",
                             x0 + (t - kLow) / (kHigh - kLow) * kPlotW, kTop + kPlotH + 14, t);
        for (int f = 0; f <= 100; f += 50)
            svg += strprintf("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%d %%</text>\n", x0 - 4,
                             kTop + kPlotH - f / 100.0 * kPlotH + 4, f);
        for (const DownloadRun& r : runs[l]) {
            std::vector<double> sorted = r.ratios;
            std::sort(sorted.begin(), sorted.end());
            if (sorted.empty())
                continue;
            std::string points;
            for (int i = 0; i <= 200; ++i) {
                const double x = kLow + (kHigh - kLow) * i / 200;
                points += strprintf("%.1f,%.1f ", x0 + (x - kLow) / (kHigh - kLow) * kPlotW,
                                    kTop + kPlotH - share_at(sorted, x) * kPlotH);
            }
            // Not through strprintf: the points are longer than its buffer.
            svg += std::string("<polyline fill=\"none\" stroke=\"") + colours[r.pacer] +
                   "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
        }
    }
    for (int p = 0; p < DL_PACERS; ++p)
        svg += strprintf("<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\">%s</text>\n", kLeft + 190.0 * p, kH + 30, colours[p],
                         download_pacer_name(p));
    svg += strprintf("<text x=\"%.0f\" y=\"%.0f\">share of strobes and holds at or below measured / nominal</text>\n",
                     kLeft, kH + 12);
    svg += "</svg>\n";
    return svg;
}

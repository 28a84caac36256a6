// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/load.h"
#include "cli/transfer_estimate.h"
#include "cli/verify.h"
#include "files/name_walk.h"
#include "files/read_open.h"
#include "link/port_setup.h"
#include "link/wire.h"
#include "platform/shown_text.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"
#include "terminal/range_dialog.h"
#include "terminal/type_file.h"
#include "terminal/upload.h"
#include "terminal/upload_save.h"
#include "terminal/upload_script.h"

namespace {

// The size and the cost of feeding a regular file, found for `owners` as
// its action finds it; false for anything else (a pipe would be used up by
// reading it twice).
bool cost_of(const std::string& name, FileKind kind, Owners owners, const Session& s, bool end_line,
             std::uint64_t& size, FeedCost& cost)
{
    const Result<std::FILE*> f = open_regular_for_read(name, size, owners);
    if (!f.ok())
        return false;
    cost = feed_cost(f.value, kind, s.tx.fast_countdown, s.port.dly, end_line);
    std::fclose(f.value);
    return true;
}

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

std::int64_t estimate_ms(std::uint64_t write_times, std::int32_t dly)
{
    return dly > 0 ? static_cast<std::int64_t>(write_times / static_cast<std::uint64_t>(dly)) : 0;
}

// What a --send will feed, when the file is a regular one.
struct SendPlan {
    bool known = false;
    std::uint64_t size = 0;
    FeedCost cost;
};

SendPlan plan_send(const Session& s, const std::string& name)
{
    SendPlan plan;
    plan.known = cost_of(name, classify(name), Owners::Anyone, s, true, plan.size, plan.cost);
    return plan;
}

void announce_send(const ActionRun& run, const std::string& name, const SendPlan& plan)
{
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Sending %s: %llu byte%s, %llu line%s, %s\n", shown(name, run.s.con.err_style).c_str(),
                 static_cast<unsigned long long>(plan.size), plural(plan.size),
                 static_cast<unsigned long long>(plan.cost.lines), plural(plan.cost.lines),
                 about(plan.cost.write_times, run.s.port.dly).c_str());
}

std::uint16_t low_end(const Action& a) { return a.first <= a.last ? a.first : a.last; }
std::uint16_t high_end(const Action& a) { return a.first <= a.last ? a.last : a.first; }

// The time of an --upload in write times, its block's counted waits at
// `pace`; 0 when its script is not a regular file.
std::uint64_t upload_time(const Session& s, std::uint32_t bytes, double pace, FeedCost& script)
{
    std::uint64_t size = 0;
    if (!cost_of(s.upload.script, KIND_APL, Owners::Trusted, s, false, size, script))
        return 0;
    return script.write_times + paced_block_cost(s.port, bytes, pace);
}

void announce_upload(ActionRun& run, const Action& a, double pace)
{
    const std::uint16_t from = low_end(a);
    const std::uint16_t to = high_end(a);
    const std::uint32_t bytes = range_total(from, to) + 2;
    FeedCost script;
    const std::uint64_t time = upload_time(run.s, bytes, pace, script);
    if (time == 0)
        return;
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Uploading 0x%.4X-0x%.4X into %s: %s (%llu line%s), then %u bytes of memory back, %s\n",
                 static_cast<unsigned>(from), static_cast<unsigned>(to), shown(a.file, run.s.con.err_style).c_str(),
                 shown(run.s.upload.script, run.s.con.err_style).c_str(), static_cast<unsigned long long>(script.lines),
                 plural(script.lines), static_cast<unsigned>(bytes - 2), about(time, run.s.port.dly).c_str());
}

std::string sent_summary(const std::string& name, const Typed& typed, double seconds)
{
    char text[120];
    std::snprintf(text, sizeof text, ": %llu byte%s, %llu line%s in %.1f s",
                  static_cast<unsigned long long>(typed.bytes), plural(typed.bytes),
                  static_cast<unsigned long long>(typed.lines), plural(typed.lines), seconds);
    return "Sent " + name + text;
}

// A file an action reads that cannot be opened, with the reason.
void report_unreadable(const Session& s, const std::string& name, const Error& error)
{
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' can't be opened for %s: %s.\n", shown(name, s.con.err_style).c_str(), "read",
                 error.text().c_str());
}

int send_file(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    const SendPlan plan = plan_send(s, a.file);
    if (run.announce && plan.known)
        announce_send(run, a.file, plan);
    if (const Error error = start_download(s, a.file); error.failed()) {
        report_unreadable(s, a.file, error);
        return EXIT_FILE;
    }
    std::uint64_t fed = 0;  // bytes of the file taken before the last turn
    auto position = [&] {
        if (s.loop.in_file != nullptr)
            fed = static_cast<std::uint64_t>(std::max(std::ftell(s.loop.in_file), 0L));
        return fed;
    };
    const std::string name = shown(a.file, s.con.err_style);
    ShownTransfer transfer(plan.known ? run.progress : nullptr, s, "Sending " + name, plan.size,
                           estimate_ms(plan.cost.write_times, s.port.dly), position);
    Typed typed = type_file(s, [&] {
        position();
        return s.loop.in_file != nullptr;
    });
    if (typed.status != 0)
        return EXIT_PORT;
    if (s.loop.read_error) {
        transfer.finish("");
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Error reading '%s'.\n", name.c_str());
        return EXIT_FILE;
    }
    typed.lines += end_last_line(s, name);
    // The device did not get the file as written: a byte 0 cut it short, a
    // "$" named no variable and EE went in its place, or a byte lost its
    // bit 7 on the wire.
    if (s.loop.nul_offset >= 0 || s.loop.bad_reference || s.loop.high_offset >= 0) {
        transfer.finish("");
        report_high_bytes(s);
        return EXIT_USAGE;
    }
    transfer.finish(sent_summary(name, typed, transfer.seconds()));
    return EXIT_DONE;
}

int upload(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    ChosenFile chosen;
    if (!begin_save(s, a.file, chosen))
        return EXIT_FILE;
    // The accesses' pace now, timed only when an estimate is shown.
    const double pace = run.announce || run.progress != nullptr ? counted_pace(s.port) : 1.0;
    if (run.announce)
        announce_upload(run, a, pace);
    const std::uint16_t from = low_end(a);
    const auto to = static_cast<std::uint16_t>(page_end(high_end(a)));
    const std::uint32_t bytes = range_total(from, to) + 2;
    FeedCost script;
    const std::uint64_t time = upload_time(s, bytes, pace, script);
    char what[40];
    std::snprintf(what, sizeof what, "Uploading 0x%.4X-0x%.4X", static_cast<unsigned>(from), static_cast<unsigned>(to));
    // Memory bytes, as the summary counts them: the check bytes come last.
    ShownTransfer transfer(time != 0 ? run.progress : nullptr, s, what, bytes - 2, estimate_ms(time, s.port.dly),
                           [&s]() -> std::uint64_t { return s.loop.upload_pending ? 0 : s.rx.rx_count; });
    const Fetch fetched = fetch_range(s, a.first, a.last);
    if (fetched != Fetch::Ok) {
        abandon_replacement(chosen.save);
        return fetch_status(fetched);
    }
    char summary[80];
    std::snprintf(summary, sizeof summary, "Received 0x%.4X-0x%.4X: %u bytes of memory in %.1f s",
                  static_cast<unsigned>(from), static_cast<unsigned>(to), static_cast<unsigned>(s.rx.rx_count - 2),
                  transfer.seconds());
    transfer.finish(summary);
    return save_upload(s, a.file, chosen) ? EXIT_DONE : EXIT_FILE;
}

int type_keys(ActionRun& run, const Action& a)
{
    run.keys.queue(a.keys);
    return run_turns_while(run.s, [&] { return !run.keys.empty(); }) == 0 ? EXIT_DONE : EXIT_PORT;
}

int pulse(ActionRun& run, const Action& a)
{
    ctrl_pulse(run.s.port, CTRL_IDLE, a.pulse == 1 ? CTRL_F1 : CTRL_F2);
    return port_failed(run.s.port, run.s.con.out) ? EXIT_PORT : EXIT_DONE;
}

}  // namespace

void configure_session(Session& s, const Options& opt)
{
    s.quiet = opt.quiet;
    s.busy_wait = opt.busy_wait;
    s.given_dly = opt.dly;
    if (opt.upload_script) {
        s.upload.script = *opt.upload_script;
        s.upload.script_named = true;
    }
}

int fetch_status(Fetch fetched)
{
    switch (fetched) {
    case Fetch::Ok: return EXIT_DONE;
    case Fetch::NoScript: return EXIT_FILE;
    case Fetch::PortLost: return EXIT_PORT;
    case Fetch::NoAnswer:
    case Fetch::BadCheck:
    case Fetch::Short:
    case Fetch::Long: break;
    }
    return EXIT_UPLOAD;
}

namespace {
// The files an action reads: its own (a send, load or verify file) and,
// for an upload or a verify, the script.
bool reads_own_file(ActionKind kind)
{
    return kind == ActionKind::Send || kind == ActionKind::Load || kind == ActionKind::Verify;
}

bool reads_script(ActionKind kind) { return kind == ActionKind::Upload || kind == ActionKind::Verify; }

std::string same_name(const std::string& name) { return std::filesystem::path(name).lexically_normal().string(); }
}  // namespace

int check_needed_files(const Session& s, const std::vector<Action>& actions)
{
    std::set<std::string> written;  // by an earlier upload of the run
    const auto unready = [&](const std::string& name) {
        return written.count(same_name(name)) != 0 ? Error() : read_refusal(name);
    };
    for (const Action& a : actions) {
        if (reads_own_file(a.kind)) {
            if (const Error error = unready(a.file); error.failed()) {
                report_unreadable(s, a.file, error);
                return EXIT_FILE;
            }
        }
        if (reads_script(a.kind) && written.count(same_name(s.upload.script)) == 0) {
            if (const Error error = script_refusal(s.upload.script); error.failed()) {
                if (error.planted() != Planted::No)
                    report_planted_script(s, error);
                else
                    report_unreadable_script(s, error);
                return EXIT_FILE;
            }
        }
        if (a.kind == ActionKind::Upload)
            written.insert(same_name(a.file));
    }
    return EXIT_DONE;
}

int run_action(ActionRun& run, const Action& a)
{
    switch (a.kind) {
    case ActionKind::Send: return send_file(run, a);
    case ActionKind::Keys: return type_keys(run, a);
    case ActionKind::Upload: return upload(run, a);
    case ActionKind::Pulse: return pulse(run, a);
    case ActionKind::Verify:
        return verify_image(run.s, VerifyRequest{a.file, a.placed ? std::optional(a.first) : std::nullopt},
                            run.announce, run.progress);
    case ActionKind::Load:
        return load_image(run.s, LoadRequest{a.file, a.placed ? std::optional(a.first) : std::nullopt}, run.announce,
                          run.progress);
    case ActionKind::Wait: break;
    }
    std::fflush(run.s.con.out);
    run.s.port.clock.sleep_ms(a.ms);
    return EXIT_DONE;
}

int run_actions(ActionRun& run, const std::vector<Action>& actions)
{
    for (const Action& a : actions) {
        const int status = run_action(run, a);
        // Each action's report is out before the next begins: a run ended
        // by a signal later still shows what was done.
        std::fflush(run.s.con.out);
        std::fflush(run.s.con.err);
        if (status != EXIT_DONE)
            return status;
    }
    return EXIT_DONE;
}

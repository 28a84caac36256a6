// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/load.h"
#include "cli/transfer_estimate.h"
#include "cli/verify.h"
#include "files/hex_dump.h"
#include "files/name_walk.h"
#include "files/read_open.h"
#include "link/control_lines.h"
#include "link/port_choice.h"
#include "link/upload_block.h"
#include "link/wire.h"
#include "link/wire_cost.h"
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
    cost = feed_cost(f.value, kind, starting_countdown(s, kind), end_line);
    std::fclose(f.value);
    return true;
}

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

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
                 about(plan.cost.time).c_str());
}

// What an --upload or a --dump will fetch: the range in order, the bytes
// of its block, and its time, the script's and the block's waits at
// `pace`; time 0 when its script is not a regular file.
struct FetchPlan {
    BlockRange range;
    std::uint32_t bytes = 0;
    FeedCost script;
    Nanos time{0};
};

FetchPlan plan_fetch(const Session& s, const Action& a, double pace)
{
    FetchPlan plan;
    plan.range = in_order(a.first, a.last);
    plan.bytes = block_bytes(plan.range.first, plan.range.last);
    std::uint64_t size = 0;
    if (cost_of(s.upload.script, KIND_APL, Owners::Trusted, s, false, size, plan.script))
        plan.time = plan.script.time + block_cost(plan.bytes, pace);
    return plan;
}

// `into`: where the range goes ("into NAME"), or nothing for a dump.
void announce_upload(ActionRun& run, const Action& a, const FetchPlan& plan, const std::string& into)
{
    if (plan.time.count() == 0)
        return;
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "%s 0x%.4X-0x%.4X%s: %s (%llu line%s), then %u bytes of memory back, %s\n",
                 a.kind == ActionKind::Dump ? "Dumping" : "Uploading", static_cast<unsigned>(plan.range.first),
                 static_cast<unsigned>(plan.range.last), into.c_str(),
                 shown(run.s.upload.script, run.s.con.err_style).c_str(),
                 static_cast<unsigned long long>(plan.script.lines), plural(plan.script.lines),
                 static_cast<unsigned>(plan.bytes - CHECK_BYTES), about(plan.time).c_str());
}

// The name must already be in its printable form. It is joined outside the fixed buffer, so a long
// one is not cut off.
std::string sent_summary(const std::string& name, const Typed& typed, double seconds)
{
    char text[120];
    std::snprintf(text, sizeof text, ": %llu byte%s, %llu line%s in %.1f s",
                  static_cast<unsigned long long>(typed.bytes), plural(typed.bytes),
                  static_cast<unsigned long long>(typed.lines), plural(typed.lines), seconds);
    return "Sent " + name + text;
}

// A file an action reads or writes that cannot be opened, with the reason;
// `direction` is "read" or "write".
void report_unopened(const Session& s, const std::string& name, const char* direction, const Error& error)
{
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' can't be opened for %s: %s.\n", shown(name, s.con.err_style).c_str(), direction,
                 error.text().c_str());
}

int send_file(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    const SendPlan plan = plan_send(s, a.file);
    if (run.announce && plan.known)
        announce_send(run, a.file, plan);
    if (const Error error = start_download(s, a.file); error.failed()) {
        report_unopened(s, a.file, "read", error);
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
                           whole_ms(plan.cost.time), position);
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

// The range of an --upload or a --dump fetched as F4 fetches it, with
// the announcement and the progress; EXIT_DONE when s.rx holds it.
int fetch_for(ActionRun& run, const Action& a, const std::string& into)
{
    Session& s = run.s;
    // The accesses' pace now, timed only when an estimate is shown.
    const double pace = run.announce || run.progress != nullptr ? block_pace(s.port) : 1.0;
    const FetchPlan plan = plan_fetch(s, a, pace);
    if (run.announce)
        announce_upload(run, a, plan, into);
    const std::uint16_t from = plan.range.first;
    const auto to = static_cast<std::uint16_t>(page_end(plan.range.last));
    char what[40];
    std::snprintf(what, sizeof what, "%s 0x%.4X-0x%.4X", a.kind == ActionKind::Dump ? "Dumping" : "Uploading",
                  static_cast<unsigned>(from), static_cast<unsigned>(to));
    // Memory bytes, as the summary counts them: the check bytes come last.
    ShownTransfer transfer(plan.time.count() != 0 ? run.progress : nullptr, s, what, plan.bytes - CHECK_BYTES,
                           whole_ms(plan.time),
                           [&s]() -> std::uint64_t { return s.loop.upload_pending ? 0 : s.rx.rx_count; });
    const Fetch fetched = fetch_range(s, a.first, a.last);
    if (fetched != Fetch::Ok)
        return fetch_status(fetched);
    char summary[80];
    std::snprintf(summary, sizeof summary, "Received 0x%.4X-0x%.4X: %u bytes of memory in %.1f s",
                  static_cast<unsigned>(from), static_cast<unsigned>(to),
                  static_cast<unsigned>(s.rx.rx_count - CHECK_BYTES), transfer.seconds());
    transfer.finish(summary);
    return EXIT_DONE;
}

int upload(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    Result<ChosenFile> begun = begin_save(a.file);
    if (!begun.ok()) {
        report_unopened(s, a.file, "write", begun.error);
        return EXIT_FILE;
    }
    ChosenFile& chosen = begun.value;
    if (const int status = fetch_for(run, a, " into " + shown(a.file, s.con.err_style)); status != EXIT_DONE) {
        abandon_replacement(chosen.save);
        return status;
    }
    if (const Error e = save_upload(s, a.file, chosen); e.failed()) {
        report_unsaved(s, chosen.name, e);
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

// The range as received, shown on standard output; nothing is saved.
int dump(ActionRun& run, const Action& a)
{
    if (const int status = fetch_for(run, a, ""); status != EXIT_DONE)
        return status;
    const Session& s = run.s;
    const std::size_t length = std::size_t{s.upload.range_to} - s.upload.range_from + 1;
    write_hex_dump(s.con.out, s.upload.range_from, s.rx.rx_buf.data(), length);
    return EXIT_DONE;
}

// Queues the keys and runs the main loop until the queue is empty. It returns once the last key is
// taken and does not wait for an answer from the device.
int type_keys(ActionRun& run, const Action& a)
{
    run.keys.queue(a.keys);
    return run_turns_while(run.s, [&] { return !run.keys.empty(); }) == 0 ? EXIT_DONE : EXIT_PORT;
}

int pulse(ActionRun& run, const Action& a)
{
    if (a.pulse == 1)
        f1_pulse(run.s.port);
    else
        f2_pulse(run.s.port);
    if (const Error lost = port_lost(run.s.port, run.s.con.out); lost.failed()) {
        report_fatal(run.s.con.out, lost);
        return EXIT_PORT;
    }
    return EXIT_DONE;
}

}  // namespace

// script_named is set only when the option was given, which keeps a script chosen by the user
// distinct from the session's default.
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

// Every value is listed and there is no default, so a compiler that checks enum switches can point
// out a new one. The four cases that break out share EXIT_UPLOAD.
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

bool reads_script(ActionKind kind)
{
    return kind == ActionKind::Upload || kind == ActionKind::Dump || kind == ActionKind::Verify;
}

// Which file a name stands for, however it is spelled: an existing one by
// its device and inode, a new one by its folder's and its own name.
std::string identity(const std::string& name)
{
    struct stat st {};
    if (stat(name.c_str(), &st) == 0)
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const std::filesystem::path path(name);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    if (stat(folder.c_str(), &st) != 0)
        return "?" + name;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + path.filename().string();
}
}  // namespace

int check_needed_files(const Session& s, const std::vector<Action>& actions)
{
    std::set<std::string> written;  // by an earlier upload of the run
    const auto unready = [&](const std::string& name) {
        return written.count(identity(name)) != 0 ? Error() : read_refusal(name);
    };
    for (const Action& a : actions) {
        if (reads_own_file(a.kind)) {
            if (const Error error = unready(a.file); error.failed()) {
                report_unopened(s, a.file, "read", error);
                return EXIT_FILE;
            }
        }
        if (reads_script(a.kind) && written.count(identity(s.upload.script)) == 0) {
            if (const Error error = script_refusal(s.upload.script); error.failed()) {
                if (error.planted() != Planted::No)
                    report_planted_script(s, error);
                else
                    report_unreadable_script(s, error);
                return EXIT_FILE;
            }
        }
        if (a.kind == ActionKind::Upload)
            written.insert(identity(a.file));
    }
    return EXIT_DONE;
}

int run_action(ActionRun& run, const Action& a)
{
    switch (a.kind) {
    case ActionKind::Send: return send_file(run, a);
    case ActionKind::Keys: return type_keys(run, a);
    case ActionKind::Upload: return upload(run, a);
    case ActionKind::Dump: return dump(run, a);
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

// Stops at the first action that fails and returns its status, leaving the rest undone. An empty
// list succeeds.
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

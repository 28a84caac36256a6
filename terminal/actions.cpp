// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/actions.h"

#include "files/read_open.h"
#include "link/port_setup.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"
#include "terminal/transfer_estimate.h"
#include "terminal/upload.h"
#include "terminal/verify.h"

namespace {

// The size and the cost of feeding a regular file; false for anything else
// (a pipe would be used up by reading it twice).
bool cost_of(const std::string& name, FileKind kind, const Session& s, bool end_line, std::uint64_t& size,
             FeedCost& cost)
{
    std::FILE* f = open_regular_for_read(name, size);
    if (f == nullptr)
        return false;
    cost = feed_cost(f, kind, s.tx.fast_countdown, s.port.dly, end_line);
    std::fclose(f);
    return true;
}

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

void announce_send(const ActionRun& run, const std::string& name)
{
    std::uint64_t size = 0;
    FeedCost cost;
    if (!cost_of(name, classify(name), run.s, true, size, cost))
        return;
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Sending %s: %llu byte%s, %llu line%s, %s\n", name.c_str(),
                 static_cast<unsigned long long>(size), plural(size),
                 static_cast<unsigned long long>(cost.lines), plural(cost.lines),
                 about(cost.writes, run.s.port.dly).c_str());
}

void announce_upload(const ActionRun& run, const Action& a)
{
    const std::uint16_t from = a.first <= a.last ? a.first : a.last;
    const std::uint16_t to = a.first <= a.last ? a.last : a.first;
    const std::uint32_t bytes = range_total(from, to) + 2;
    std::uint64_t size = 0;
    FeedCost script;
    if (!cost_of(run.s.upload.script, KIND_APL, run.s, false, size, script))
        return;
    const std::uint64_t writes = script.writes + block_cost(run.s.port, bytes);
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Uploading 0x%.4X-0x%.4X into %s: %s (%llu line%s), then %u bytes back, %s\n",
                 static_cast<unsigned>(from), static_cast<unsigned>(to), a.file.c_str(),
                 run.s.upload.script.c_str(), static_cast<unsigned long long>(script.lines), plural(script.lines),
                 static_cast<unsigned>(bytes), about(writes, run.s.port.dly).c_str());
}

// The file's last line had no line end: the device would hold it
// unfinished and join the next typed line to it.
void finish_last_line(Session& s, const std::string& name)
{
    end_line(s, true);
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Note: '%s' ends without a line end; a carriage return was typed after it.\n",
                 name.c_str());
}

int send_file(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    if (run.announce)
        announce_send(run, a.file);
    if (!start_download(s, a.file)) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** '%s' can't be opened for %s.\n", a.file.c_str(), "read");
        return EXIT_FILE;
    }
    const std::uint64_t typed_before = s.loop.typed;
    if (feed_to_end(s) != 0)
        return EXIT_PORT;
    if (s.loop.read_error) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Error reading '%s'.\n", a.file.c_str());
        return EXIT_FILE;
    }
    if (s.loop.typed != typed_before && s.loop.last_typed != '\r')
        finish_last_line(s, a.file);
    // The device did not get the file as written: a byte 0 cut it short, or
    // a "$" named no variable and EE went in its place.
    if (s.loop.nul_offset >= 0 || s.loop.bad_reference)
        return EXIT_USAGE;
    return EXIT_DONE;
}

int upload(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    if (run.announce)
        announce_upload(run, a);
    const Fetch fetched = fetch_range(s, a.first, a.last);
    if (fetched != Fetch::Ok)
        return fetch_status(fetched);
    return save_upload(s, a.file) ? EXIT_DONE : EXIT_FILE;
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
    case Fetch::NoAnswer:
    case Fetch::BadCheck:
    case Fetch::Short:
    case Fetch::Long: return EXIT_UPLOAD;
    case Fetch::PortLost: return EXIT_PORT;
    }
    return EXIT_UPLOAD;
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
                            run.announce);
    case ActionKind::Wait:
        std::fflush(run.s.con.out);
        run.s.port.clock.sleep_ms(a.ms);
        return EXIT_DONE;
    }
    return EXIT_USAGE;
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

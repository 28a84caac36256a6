// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/actions.h"

#include <sys/stat.h>

#include "link/port_setup.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"
#include "terminal/transfer_estimate.h"
#include "terminal/upload.h"
#include "terminal/verify.h"

namespace {

// The size and the cost of feeding a regular file; false for anything else
// (a pipe would be used up by reading it twice).
bool cost_of(const std::string& name, FileKind kind, const Session& s, std::uint64_t& size, FeedCost& cost)
{
    struct stat st {};
    // The check comes before fopen because opening a named pipe for reading would block until
    // something writes to it.
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    cost = feed_cost(f, kind, s.tx.fast_countdown, s.port.dly);
    std::fclose(f);
    return true;
}

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// Prints nothing when the cost can't be worked out. A file that can't be opened is reported by
// send_file, not here.
void announce_send(const ActionRun& run, const std::string& name)
{
    std::uint64_t size = 0;
    FeedCost cost;
    if (!cost_of(name, classify(name), run.s, size, cost))
        return;
    // Standard output is flushed first, so that this line on standard error appears after what was
    // printed before it.
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Sending %s: %llu byte%s, %llu line%s, %s\n", name.c_str(),
                 static_cast<unsigned long long>(size), plural(size),
                 static_cast<unsigned long long>(cost.lines), plural(cost.lines),
                 about(cost.write_times, run.s.port.dly).c_str());
}

void announce_upload(ActionRun& run, const Action& a)
{
    // The ends may be given in either order: first 0x2000 and last 0x1000 are announced as
    // 0x1000-0x2000.
    const std::uint16_t from = a.first <= a.last ? a.first : a.last;
    const std::uint16_t to = a.first <= a.last ? a.last : a.first;
    const std::uint32_t bytes = range_total(from, to) + 2;
    std::uint64_t size = 0;
    FeedCost script;
    if (!cost_of(run.s.upload.script, KIND_APL, run.s, size, script))
        return;
    // The estimate covers both directions: feeding the script to the device, then reading the
    // bytes back at the pace counted for this port.
    const std::uint64_t time = script.write_times + paced_block_cost(run.s.port, bytes, counted_pace(run.s.port));
    std::fflush(run.s.con.out);
    std::fprintf(run.s.con.err, "Uploading 0x%.4X-0x%.4X into %s: %s (%llu line%s), then %u bytes back, %s\n",
                 static_cast<unsigned>(from), static_cast<unsigned>(to), a.file.c_str(),
                 run.s.upload.script.c_str(), static_cast<unsigned long long>(script.lines), plural(script.lines),
                 static_cast<unsigned>(bytes), about(time, run.s.port.dly).c_str());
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
    // A lost port is looked at before a read error, so it decides the status when both happened.
    if (feed_to_end(s) != 0)
        return EXIT_PORT;
    // The main loop has closed the file by now. end_of_file kept the stream's error state in this
    // flag, which is all that tells a failed read from a normal end.
    if (s.loop.read_error) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Error reading '%s'.\n", a.file.c_str());
        return EXIT_FILE;
    }
    return EXIT_DONE;
}

int upload(ActionRun& run, const Action& a)
{
    Session& s = run.s;
    if (run.announce)
        announce_upload(run, a);
    // Nothing is saved unless the whole fetch succeeded, so a failed upload doesn't get as far as
    // a.file.
    const Fetch fetched = fetch_range(s, a.first, a.last);
    if (fetched != Fetch::Ok)
        return fetch_status(fetched);
    return save_upload(s, a.file) ? EXIT_DONE : EXIT_FILE;
}

// Queues the keys and runs main loop turns until the queue is empty, so they act as typed keys do,
// function keys included. The session must read its keyboard from run.keys, or the turns would not
// drain the queue. End of input also counts as done; only a lost port gives EXIT_PORT.
int type_keys(ActionRun& run, const Action& a)
{
    run.keys.queue(a.keys);
    return run_turns_while(run.s, [&] { return !run.keys.empty(); }) == 0 ? EXIT_DONE : EXIT_PORT;
}

int pulse(ActionRun& run, const Action& a)
{
    // Any pulse number other than 1 selects F2. The port is asked for a failure afterwards, as the
    // pulse itself reports nothing here.
    ctrl_pulse(run.s.port, CTRL_IDLE, a.pulse == 1 ? CTRL_F1 : CTRL_F2);
    return port_failed(run.s.port, run.s.con.out) ? EXIT_PORT : EXIT_DONE;
}

}  // namespace

void configure_session(Session& s, const Options& opt)
{
    s.quiet = opt.quiet;
    s.busy_wait = opt.busy_wait;
    // Without the option the session keeps the script name it already has.
    if (opt.upload_script)
        s.upload.script = *opt.upload_script;
}

int fetch_status(Fetch fetched)
{
    // There is no default case, so a compiler that checks enum switches can point out a new Fetch
    // value. The return after the switch serves only values outside those listed.
    switch (fetched) {
    case Fetch::Ok: return EXIT_DONE;
    case Fetch::NoScript: return EXIT_FILE;
    case Fetch::NoAnswer:
    case Fetch::BadCheck:
    case Fetch::Short: return EXIT_UPLOAD;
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
        // An action without a placement passes no address, so that whatever a.first holds is not
        // taken for one.
        return verify_image(run.s, VerifyRequest{a.file, a.placed ? std::optional(a.first) : std::nullopt},
                            run.announce);
    case ActionKind::Wait:
        // Output still in the buffer is shown before the pause rather than after it.
        std::fflush(run.s.con.out);
        run.s.port.clock.sleep_ms(a.ms);
        return EXIT_DONE;
    }
    return EXIT_USAGE;
}

// Runs the actions in order and stops at the first that fails, returning its status; the later
// ones are not started. An empty list gives EXIT_DONE.
int run_actions(ActionRun& run, const std::vector<Action>& actions)
{
    for (const Action& a : actions) {
        const int status = run_action(run, a);
        if (status != EXIT_DONE)
            return status;
    }
    return EXIT_DONE;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// Doing the command line's actions, in order, after start-up. Each runs
// through the code of the key, F-key or dialog it stands for, with the
// dialog's answers given: --send is F3 with the name, --upload F4 with the
// range and the save name, --keys keys typed, --pulse F1 or F2; --load
// types an image as F3 would type its APL text (cli/load.h). The main
// loop's turns feed the files, so the user variables carry over from one
// action to the next as between two F3s, and so does fast mode into keys
// and the next TUR file; a file of another kind starts at the normal pace
// (terminal/type_file.h). Each file's kind rules its own T markers.
//
// The first failing action ends the run with its exit status.
#pragma once
#include <vector>

#include "cli/batch_input.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "terminal/session.h"

constexpr int EXIT_DONE = 0;
constexpr int EXIT_PORT = 1;    // the port could not be chosen or reached, or was lost
constexpr int EXIT_USAGE = 2;   // unknown option, bad value, range too large
constexpr int EXIT_UPLOAD = 3;  // no answer, bad check value, block of the wrong length
constexpr int EXIT_FILE = 4;    // a file could not be opened, read or saved

struct ActionRun {
    Session& s;
    BatchInput& keys;                  // the session's keyboard during the actions
    bool announce;                     // say before each transfer what comes (standard error is a terminal)
    ProgressLine* progress = nullptr;  // where each transfer's progress is shown, if anywhere
};

// What the options set in the session before start-up: quiet, the script.
void configure_session(Session& s, const Options& opt);

// Before the port is started: every file the actions will read (send, load
// and verify files, the upload script) exists and may be read, unless an
// earlier upload of the run writes it. Nothing is opened, so a named pipe's
// writer is not let go; the content is read when its action comes. The
// status of the first action that would fail for it, after its message, or
// EXIT_DONE.
int check_needed_files(const Session& s, const std::vector<Action>& actions);

int run_action(ActionRun& run, const Action& action);
int run_actions(ActionRun& run, const std::vector<Action>& actions);

// The exit status of an upload that ended so.
int fetch_status(Fetch fetched);

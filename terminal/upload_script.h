// SPDX-License-Identifier: GPL-2.0-or-later
// The upload script: opened for F4 or an action, refused when planted in a
// shared folder, and noted when another user's or open to others' changes.
#pragma once
#include "platform/error.h"
#include "terminal/session.h"

// Opens s.upload.script as the input file (fed as an APL file), or says
// why not; a script planted in a shared folder is refused, the error's
// planted() kind and owner() saying how and whose.
Error open_upload_script(Session& s);

// What report_script_error prints for a script that could not be opened:
// the dialog (from_action false) says it on standard output as it always
// has, an action on standard error with the reason; a planted script is
// told on standard error either way. Then "F4 command terminated.".
void report_script_error(const Session& s, bool from_action, const Error& error);

// An action's script that cannot be opened, `error` why: "No upload
// possible without 'NAME' (REASON)" on standard error, and a line on what
// the script holds and how to name another.
void report_unreadable_script(const Session& s, const Error& error);
// The upload script was refused as planted in a shared folder (another
// user's, reached through another user's link, or with a second hard
// link; `refusal` says which and whose): said so, with whose it is.
void report_planted_script(const Session& s, const Error& refusal);

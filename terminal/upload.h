// SPDX-License-Identifier: GPL-2.0-or-later
// The upload: F4 asks for a range, types UPLOAD.APL into the device with the
// range in its $ references, receives the block the device sends back,
// checks it and saves it.
//
// upload_start opens the script (s.upload.script, UPLOAD.APL unless the
// command line names another) and asks for the range; the main loop then
// feeds the script like a download and, when it ends, runs
// upload_completion: reception, the control pulse, the counts, the check,
// and the save dialog. A saved image goes to a temporary file that replaces
// the chosen file only when every write and the close succeeded.
//
// The command line gives the dialogs' answers instead: start_upload takes
// the range, begin_save begins the save under the given name before
// anything is typed, fetch_range runs the main loop's turns through the
// script and the reception without the save dialog, and save_upload
// commits the save.
#pragma once
#include <cstdint>

#include "terminal/session.h"

void upload_start(Session& s);

// What F4 does once the range is known: the banner, the script opened as
// the input file with the range (swapped when reversed, within MAX_UPLOAD)
// in user_vars, upload_pending set. Or why the script cannot be opened
// (terminal/upload_script.h): also when another user's script (or link to
// it) lies in a shared folder. Notes on standard error when the script is
// another user's elsewhere or others may change it (terminal/script_notes.h).
Error start_upload(Session& s, std::uint16_t first, std::uint16_t last);

void upload_completion(Session& s);

// F4 without its dialogs and its save: the script typed with the range and
// the block received into s.rx and checked, with F4's messages. Ok: s.rx
// holds the whole range (s.upload.range_from, range_to) and its check bytes.
//   NoScript  the script could not be opened
//   NoAnswer  nothing came back
//   BadCheck  the check value does not match
//   Short     the block checks out but is shorter than expected
//   Long      the block checks out but is longer than expected
//   PortLost  the port failed; its message has been shown
Fetch fetch_range(Session& s, std::uint16_t first, std::uint16_t last);

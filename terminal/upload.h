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
#include <string>

#include "files/file_menu.h"
#include "files/image_format.h"
#include "files/name_walk.h"
#include "terminal/session.h"

void upload_start(Session& s);

// Asks for the first and last address and stores PAGENO, BEGAD and ENDAD in
// user_vars. Returns the number of bytes the device should send, check
// bytes included, or 0 when the user gave up; from and to are set only on
// success.
std::uint16_t ask_range(Session& s, std::uint16_t& from, std::uint16_t& to);

// Data bytes of the range from `from` (<= to) to the end of the page that
// holds `to`; at most MAX_UPLOAD may be uploaded at once.
std::uint32_t range_total(std::uint16_t from, std::uint16_t to);

// What F4 does once the range is known: the banner, the script opened as
// the input file with the range (swapped when reversed, within MAX_UPLOAD)
// in user_vars, upload_pending set. False after the message that the
// script cannot be opened, on standard error with the reason; also when
// another user's script (or link to it) lies in a shared folder, which is
// refused with its owner's name. Notes on standard error when the script is
// another user's elsewhere or others may change it (terminal/script_notes.h).
bool start_upload(Session& s, std::uint16_t first, std::uint16_t last);

// An action's script that cannot be opened, `error` its errno: "No upload
// possible without 'NAME' (REASON)" on standard error, and a line on what
// the script holds and how to name another.
void report_unreadable_script(const Session& s, int error);
// The upload script is another user's, in a shared folder: refused, and
// said so with whose it is.
void report_planted_script(const Session& s, const Refusal& refusal);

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

// Begins the save under `name` as the save dialog would, before the
// transfer, so that a name that cannot be written fails at once; nothing on
// disk changes until the commit, and a new name appears only then. False
// after "*** 'NAME' can't be opened for write: REASON." on s.con.err.
bool begin_save(Session& s, const std::string& name, ChosenFile& chosen);

// Saves the received range into the save begun under `name` (format by
// extension, replacing an older file), except that the Intel HEX and
// S-record names get those formats. False after save_image's error message.
bool save_upload(Session& s, const std::string& name, ChosenFile& chosen);

// Writes the image of the received range into the chosen file and commits
// it, reporting "Done." or the error. False on the error. The format is the
// one file_kind gives, unless named.
bool save_image(Session& s, ChosenFile& chosen);
bool save_image(Session& s, ChosenFile& chosen, ImageFormat format);

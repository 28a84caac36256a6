// SPDX-License-Identifier: GPL-2.0-or-later
// The save of an uploaded range: begun under a name, written in the
// format the name asks for, and committed so that the chosen file is
// replaced only when every write and the close succeeded.
#pragma once
#include <string>

#include "files/file_menu.h"
#include "files/image_format.h"
#include "terminal/session.h"

// Begins the save under `name` as the save dialog would, before the
// transfer, so that a name that cannot be written fails at once; nothing on
// disk changes until the commit, and a new name appears only then, except
// in a shared folder, where it is reserved at once (files/replace_file.h)
// so that no other user can take it during the transfer. Or why the name
// cannot be written.
Result<ChosenFile> begin_save(const std::string& name);

// Saves the received range into the save begun under `name` (format by
// extension, replacing an older file), except that the Intel HEX and
// S-record names get those formats; or why not, as save_image says it.
Error save_upload(Session& s, const std::string& name, ChosenFile& chosen);

// Writes the image of the received range into the chosen file and commits
// it: "Creating file ...", then "Done."; or why not, which report_unsaved
// says. The format is the one file_kind gives, unless named.
Error save_image(Session& s, ChosenFile& chosen);
Error save_image(Session& s, ChosenFile& chosen, ImageFormat format);
// "*** got an error status when closing file." on standard output, and on
// standard error the name and the reason.
void report_unsaved(const Session& s, const std::string& name, const Error& error);

// The save dialog's choice saved as save_image saves it. A save refused at
// its commit (another user took the new name, the disk is full) keeps the
// block: the dialog says why and asks for another name, until one is saved
// or the dialog is cancelled ("F3/F4 command cancelled.").
void save_from_dialog(Session& s, ChosenFile chosen);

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
// so that no other user can take it during the transfer. False after
// "*** 'NAME' can't be opened for write: REASON." on s.con.err.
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

// The save dialog's choice saved as save_image saves it. A save refused at
// its commit (another user took the new name, the disk is full) keeps the
// block: the dialog says why and asks for another name, until one is saved
// or the dialog is cancelled ("F3/F4 command cancelled.").
void save_from_dialog(Session& s, ChosenFile chosen);

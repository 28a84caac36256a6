// SPDX-License-Identifier: GPL-2.0-or-later
// What is said about the upload script before it is typed. A script that
// another user owns (root aside), or that others may write, could type
// anything into the device. In a shared folder (another user's, or one
// others may write) another user's script is not opened at all
// (files/read_open.h); anywhere else it is typed all the same, and the
// user is told first:
//   Note: UPLOAD.APL belongs to user NAME
//   Note: UPLOAD.APL can be changed by others
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/user_name.h"

// The notes for a script `shown` (its name as the stream shows it) whose
// status is st, run by user `me`; `owner` is the name of st.st_uid.
std::vector<std::string> script_notes(const std::string& shown, const struct stat& st, uid_t me,
                                      const std::string& owner);

// SPDX-License-Identifier: GPL-2.0-or-later
// The steps both ways of a save take on the file they write.
#pragma once
#include <sys/types.h>

#include <cstddef>

#include "files/replace_file.h"
#include "platform/error.h"
#include "platform/save_calls.h"

// All of `data` written to `fd`, through interrupted and short writes.
Error write_all(SaveCalls& calls, int fd, const char* data, std::size_t size);

// Room for `size` bytes reserved without changing the file's length; no
// failure also where the file system cannot reserve, as the writes will tell.
Error room_reserved(SaveCalls& calls, int fd, std::size_t size);

// `mode` given to the file `fd`. Only its owner or root may change a mode;
// to anyone else the refusal (EPERM) is no failure, and the mode stays as
// the kernel leaves it (their writes clear the set-ID bits).
Error mode_set(SaveCalls& calls, int fd, mode_t mode);

// A write by anyone but root clears the set-ID bits; the owner gets them
// back, for anyone else they stay cleared.
Error kept_set_id(const Replacement& r);

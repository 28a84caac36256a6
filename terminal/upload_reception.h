// SPDX-License-Identifier: GPL-2.0-or-later
// The reception of an upload: the block the device sends back, the control
// pulse that ends it, the counts and the check.
#pragma once
#include "terminal/session.h"

// Receives the block into s.rx after the script was typed and says how it
// went; Ok only when it checks out and is as long as the range asks for.
Fetch receive_upload(Session& s);

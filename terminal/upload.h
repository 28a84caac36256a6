// The upload: F4 asks for a range, types UPLOAD.APL into the device with the
// range in its $ references, receives the block the device sends back,
// checks it and saves it.
#pragma once
#include "terminal/session.h"

void upload_start(Session& s);
void upload_completion(Session& s);

// The download feed: F3 picks a file, and from then on the main loop takes
// its characters from get_fchr until the file ends or a key is pressed.
#pragma once
#include "terminal/session.h"

constexpr int FCHR_FATAL = -1;  // get_fchr called with no file open; the program ends with status 1

void download_dialog(Session& s);

// The next character for the device (1..255); 0 when the file has ended, a
// key is waiting or the file holds a byte 0; FCHR_FATAL on the internal error.
int get_fchr(Session& s);

// The upload: F4 asks for a range, types UPLOAD.APL into the device with the
// range in its $ references, receives the block the device sends back,
// checks it and saves it.
//
// upload_start opens the script and asks for the range; the main loop then
// feeds the script like a download and, when it ends, runs
// upload_completion: reception, the control pulse, the counts, the check,
// and the save dialog. A saved image goes to a temporary file that replaces
// the chosen file only when every write and the close succeeded.
#pragma once
#include <cstdint>

#include "files/file_menu.h"
#include "terminal/session.h"

inline constexpr char UPLOAD_SCRIPT[] = "UPLOAD.APL";

void upload_start(Session& s);

// Asks for the first and last address and stores PAGENO, BEGAD and ENDAD in
// user_vars. Returns the number of bytes the device should send, check
// bytes included, or 0 when the user gave up; from and to are set only on
// success.
std::uint16_t ask_range(Session& s, std::uint16_t& from, std::uint16_t& to);

void upload_completion(Session& s);

// Writes the image of the received range into the chosen file and commits
// it, reporting "Done." or the error.
void save_image(Session& s, ChosenFile& chosen);

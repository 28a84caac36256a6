// SPDX-License-Identifier: GPL-2.0-or-later
// All the program's state for one run, owned by main (or a test) and passed
// by reference: the port, the console, the directory search behind the file
// menu, and the state of the main loop, the download feed, the upload and the
// file menu.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/file_menu.h"
#include "link/download_feed.h"
#include "link/file_kind.h"
#include "link/port.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "platform/console.h"
#include "platform/dir_search.h"

struct LoopState {
    std::FILE* in_file = nullptr;   // the file being fed to the device
    bool upload_pending = false;    // in_file is the upload script
    bool tur_mode = false;          // in_file is a TUR file
    bool ext_key_pending = false;   // the keyboard delivered the extended-key prefix 0
    bool read_error = false;        // the last file fed ended on a read error
    std::string in_name;            // the name in_file was opened by, for messages
    std::uint64_t in_offset = 0;    // bytes taken from in_file so far
    int last_byte = -1;             // the last byte taken from in_file, or -1
    std::int64_t nul_offset = -1;   // where a byte 0 ended the last file fed, or -1
    bool bad_reference = false;     // the last file fed held a "$" that names no variable
    std::int64_t high_offset = -1;  // the first byte above 0x7F of the last file fed, or -1
    std::uint8_t high_byte = 0;     // ... and its value
    std::uint64_t high_bytes = 0;   // bytes above 0x7F in the last file fed
    int last_typed = '\r';          // the last character played to the device (none yet: as after a line)
    std::uint64_t typed = 0;        // characters played to the device so far
    std::uint64_t typed_lines = 0;  // carriage returns played to the device so far
};

// user_vars entries the upload sets; START (6, 7) is named but never set.
constexpr int VAR_PAGENO = 1;
constexpr int VAR_BEGAD = 2;  // low byte, high byte at 3
constexpr int VAR_ENDAD = 4;  // low byte, high byte at 5
constexpr int VAR_START = 6;

inline constexpr char UPLOAD_SCRIPT[] = "UPLOAD.APL";

// How the reception of an upload ended (terminal/upload.h).
enum class Fetch { Ok, NoScript, NoAnswer, BadCheck, Short, Long, PortLost };

struct UploadState {
    std::uint16_t range_from = 0;
    std::uint16_t range_to = 0;
    std::uint16_t expected_bytes = 0;
    std::string script = UPLOAD_SCRIPT;  // the script F4 and the command line's uploads type
    bool script_named = false;           // the command line named it: a named pipe waits for its writer
    bool ask_save = true;                // false: the completion only receives and checks
    Fetch fetched = Fetch::Ok;           // how the last completion's reception ended
    std::string noted;                   // the script file and notes last told, so that each is told once
};

struct Session {
    Port port;
    Console con;
    DirSearch& dir = no_dir_search();  // behind the file menu; none given: it lists no files
    Transmitter tx{};
    LoopState loop{};
    FileKind file_kind = KIND_NONE;
    FeedState feed{};
    UploadState upload{};
    RxBlock rx{};
    FileMenu menu{};
    bool quiet = false;                 // no echo of sent characters and no block display
    bool busy_wait = false;             // every wait a busy loop: no sleeping holds
    RealtimeClass* realtime = nullptr;  // the class the holds that sleep run under; null: none
    std::int32_t given_dly = 0;         // dly from the command line: no calibration; 0: calibrate
};

// Where sent characters are echoed and a block is shown: none when quiet.
inline std::FILE* echo_stream(const Session& s) { return s.quiet ? nullptr : s.con.out; }

// SPDX-License-Identifier: GPL-2.0-or-later
// The command line.
//
// Without any option the classic rules hold: no argument probes the ports,
// one argument is the port, two or more are all ignored; `argv` then goes to
// select_port as it stands. An argument is an option when it begins with
// "--", or with "-" and a letter that is not a hex digit: "-1", "-378",
// "-0x378" and "-fc88" (which reads as 0x378) stay port arguments. With
// options at most one port argument may be given, before or after them;
// "--" ends the options.
//
// Options come from one table, kOptions (cli/option_table.cpp): a short
// letter (or none), a long name, the value's name (none: a flag), the help
// line and the function that checks and records it. Long options take
// their value as "--send=FILE" or "--send FILE", short ones as "-s FILE" or
// "-sFILE"; flags may be grouped ("-qi"). Actions are kept in the order
// given and done by run_actions (cli/actions.h).
//
// To add an action: a value in ActionKind, a row in kOptions whose parse
// function fills an Action, and its case in run_action. A short letter may
// not be a hex digit (a-f, A-F): "-a" is a port argument.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

enum class ActionKind { Send, Keys, Upload, Dump, Pulse, Wait, Verify, Load };

struct Action {
    ActionKind kind{};
    std::string argument;  // the option and its value as given, for messages
    std::string file;      // Send, Upload, Verify, Load: the file
    std::string keys;      // Keys: the codes (1..255), escapes resolved
    std::uint16_t first = 0;
    std::uint16_t last = 0;  // Upload, Dump: the range as given (swapped later when reversed)
    bool placed = false;     // Verify, Load: file is a BIN image whose first byte belongs at `first`
    int pulse = 0;           // Pulse: 1 (F1) or 2 (F2)
    std::int64_t ms = 0;     // Wait
};

struct Options {
    bool classic = true;              // no argument was an option
    std::optional<std::string> port;  // with options: the port argument, if any
    std::vector<Action> actions;
    std::optional<std::string> upload_script;  // none: UPLOAD.APL
    bool interactive = false;
    bool quiet = false;
    bool busy_wait = false;
    std::int32_t dly = 0;  // --dly: the writes per millisecond, instead of calibrating; 0: calibrate
    bool realtime = true;  // false: --no-realtime
    bool help = false;
    bool version = false;
    std::optional<std::string> device;  // --device: the port as a backend names it (platform/port_table.h)
    std::optional<std::string> memory;  // --memory: the file the simulated device keeps its memory in
    bool list = false;                  // --list
};

enum class OptionGroup { Action, Other };

struct OptionSpec {
    char short_name;         // 0: long form only
    const char* long_name;   // without the leading "--"
    const char* value_name;  // null: a flag without a value
    OptionGroup group;
    const char* help;  // null: lpterm-sim's alone
    // Records the option; EINVAL with the reason for a bad value.
    Error (*apply)(Options& opt, const std::string& value);
    const char* sim_help = nullptr;  // lpterm-sim's help line, where it differs; "": not offered there
};

extern const std::span<const OptionSpec> kOptions;

inline constexpr std::int64_t kMaxWaitMs = 24LL * 60 * 60 * 1000;  // --wait: one day at most

// True when `arg` is an option rather than a port argument.
bool is_option(const char* arg);

// Reads the arguments after argv[0]. False on a usage error, with the
// message naming the argument in `error` (without the program's name).
bool parse_command_line(int argc, const char* const* argv, Options& opt, std::string& error);

// The arguments select_port sees: the classic command line as it stands,
// otherwise the program's name and the port argument, if any.
std::vector<const char*> port_arguments(int argc, const char* const* argv, const Options& opt);

// A device address on the command line: one to four hex digits, an
// optional 0x before them.
bool parse_address(std::string text, std::uint16_t& value);

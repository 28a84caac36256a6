// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options.h"

#include <cstring>

#include "platform/hex_value.h"

namespace {
// Reads argv in two passes: the first finds out whether it holds an option at all, and the second,
// run only then, sorts the arguments. Each goes to the port or to the long or short reader, which
// finds its row in kOptions and lets that row's function check and record the value. A reader that
// takes the next argument as a value moves the caller's index past it, so the loop does not meet
// it again. The first failure stops the parse with its message in `error`, and opt may by then be
// partly filled.
const OptionSpec* find_long(const std::string& name)
{
    for (const OptionSpec& o : kOptions)
        if (name == o.long_name)
            return &o;
    return nullptr;
}

const OptionSpec* find_short(char letter)
{
    for (const OptionSpec& o : kOptions)
        if (o.short_name != 0 && o.short_name == letter)
            return &o;
    return nullptr;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool apply(Options& opt, const OptionSpec& o, const std::string& shown, const std::string& value, std::string& error)
{
    const std::size_t actions = opt.actions.size();
    const Error e = o.apply(opt, value);
    if (e.ok()) {
        // Only a longer list shows that this option added an action; without the test, a later
        // flag would overwrite the text of the action before it.
        if (opt.actions.size() > actions)
            opt.actions.back().argument = shown + " " + value;
        return true;
    }
    error = "bad value " + quoted(value) + " for " + quoted(shown) + ": " + e.text();
    return false;
}

// One argument that begins with "--". `i` moves on when the value is the
// next argument.
bool long_option(int argc, const char* const* argv, int& i, Options& opt, std::string& error)
{
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
    // In "--send=FILE" eq is 6, so four characters from index 2 give "send". Both leading
    // characters are minus signs, so eq is never below 2.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionSpec* o = find_long(name);
    if (o == nullptr) {
        error = "unknown option " + quoted(arg);
        return false;
    }
    const std::string shown = "--" + name;
    if (o->value_name == nullptr) {
        if (eq != std::string::npos) {
            error = "option " + quoted(shown) + " takes no value";
            return false;
        }
        return apply(opt, *o, shown, "", error);
    }
    if (eq != std::string::npos)
        return apply(opt, *o, shown, arg.substr(eq + 1), error);
    if (i + 1 >= argc) {
        error = "option " + quoted(shown) + " needs a value (" + o->value_name + ")";
        return false;
    }
    // The next argument is the value whatever it looks like, even "--".
    return apply(opt, *o, shown, argv[++i], error);
}

// One argument of short options: flags, the last of which may take a value.
bool short_options(int argc, const char* const* argv, int& i, Options& opt, std::string& error)
{
    const std::string arg = argv[i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const OptionSpec* o = find_short(arg[k]);
        const std::string shown = std::string("-") + arg[k];
        if (o == nullptr) {
            error = "unknown option " + quoted(shown);
            return false;
        }
        if (o->value_name == nullptr) {
            if (!apply(opt, *o, shown, "", error))
                return false;
            continue;
        }
        // In "-sFILE" the letter is at k = 1 and the value starts at 2, so nothing after a letter
        // that takes a value is read as a flag.
        if (k + 1 < arg.size())
            return apply(opt, *o, shown, arg.substr(k + 1), error);
        if (i + 1 >= argc) {
            error = "option " + quoted(shown) + " needs a value (" + o->value_name + ")";
            return false;
        }
        return apply(opt, *o, shown, argv[++i], error);
    }
    return true;
}

bool port_argument(const char* arg, Options& opt, std::string& error)
{
    if (opt.port) {
        error = "only one port may be given: " + quoted(*opt.port) + " and " + quoted(arg);
        return false;
    }
    opt.port = arg;
    return true;
}

}  // namespace

bool is_option(const char* arg)
{
    if (arg[0] != '-')
        return false;
    if (arg[1] == '-')
        return true;
    // A hex digit after the minus is a negative port number, as today.
    const char c = arg[1];
    // For a lone "-" c is the terminating NUL, which is no letter, so that is a port argument too.
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && hex_value(c) < 0;
}

bool parse_command_line(int argc, const char* const* argv, Options& opt, std::string& error)
{
    opt = Options{};
    for (int i = 1; i < argc; ++i)
        opt.classic = opt.classic && !is_option(argv[i]);
    // opt.port stays empty here even when ports were given, and port_arguments hands on argv
    // instead.
    if (opt.classic)
        return true;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool ok = true;
        if (options_ended || !is_option(arg))
            ok = port_argument(arg, opt, error);
        else if (std::strcmp(arg, "--") == 0)
            options_ended = true;
        else if (arg[1] == '-')
            ok = long_option(argc, argv, i, opt, error);
        else
            ok = short_options(argc, argv, i, opt, error);
        if (!ok)
            return false;
    }
    // Tested after the loop because the two may come in either order.
    if (opt.device && opt.port) {
        error = "a port and --device cannot be given together: " + quoted(*opt.port) + " and " + quoted(*opt.device);
        return false;
    }
    return true;
}

// The pointers are borrowed from argv or from the string in opt.port, so opt must outlive the
// result and keep its port unchanged.
std::vector<const char*> port_arguments(int argc, const char* const* argv, const Options& opt)
{
    if (opt.classic)
        return {argv, argv + argc};
    std::vector<const char*> args{argc > 0 ? argv[0] : "lpterm"};
    if (opt.port)
        args.push_back(opt.port->c_str());
    return args;
}

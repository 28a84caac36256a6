// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "files/image_format.h"
#include "platform/hex_value.h"
#include "link/receiver.h"
#include "terminal/upload.h"
#include "terminal/range_dialog.h"

#ifndef LPTERM_VERSION
#define LPTERM_VERSION "unknown"
#endif

bool parse_address(std::string text, std::uint16_t& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    if (text.empty() || text.size() > 4)
        return false;
    unsigned v = 0;
    for (char c : text) {
        if (hex_value(c) < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(hex_value(c));
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

namespace {

Action& add(Options& opt, ActionKind kind)
{
    Action a;
    a.kind = kind;
    opt.actions.push_back(a);
    return opt.actions.back();
}

bool need_file(const std::string& value, std::string& why)
{
    if (value.empty())
        why = "a file name is needed";
    return !value.empty();
}

bool apply_send(Options& opt, const std::string& value, std::string& why)
{
    if (!need_file(value, why))
        return false;
    add(opt, ActionKind::Send).file = value;
    return true;
}

bool apply_keys(Options& opt, const std::string& value, std::string& why)
{
    std::string keys;
    if (!decode_keys(value, keys, why))
        return false;
    add(opt, ActionKind::Keys).keys = keys;
    return true;
}

bool apply_upload(Options& opt, const std::string& value, std::string& why)
{
    const std::size_t c1 = value.find(':');
    const std::size_t c2 = c1 == std::string::npos ? c1 : value.find(':', c1 + 1);
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    if (c2 == std::string::npos || !parse_address(value.substr(0, c1), first) ||
        !parse_address(value.substr(c1 + 1, c2 - c1 - 1), last)) {
        why = "FIRST:LAST:FILE with FIRST and LAST of 1 to 4 hex digits";
        return false;
    }
    if (!need_file(value.substr(c2 + 1), why))
        return false;
    const std::uint32_t total = first <= last ? range_total(first, last) : range_total(last, first);
    if (total > MAX_UPLOAD) {
        why = "the range to the end of its last page holds " + std::to_string(total) + " bytes, more than " +
              std::to_string(MAX_UPLOAD);
        return false;
    }
    Action& a = add(opt, ActionKind::Upload);
    a.first = first;
    a.last = last;
    a.file = value.substr(c2 + 1);
    return true;
}

// The image named by FILE or FIRST:FILE: placed when the text before the
// first colon is an address.
struct NamedImage {
    std::string file;
    std::uint16_t first = 0;
    bool placed = false;
};

NamedImage named_image(const std::string& value)
{
    const std::size_t colon = value.find(':');
    NamedImage image;
    image.placed = colon != std::string::npos && parse_address(value.substr(0, colon), image.first);
    image.file = image.placed ? value.substr(colon + 1) : value;
    return image;
}

bool is_record_format(ImageFormat format)
{
    return format == ImageFormat::IntelHex || format == ImageFormat::SRecord;
}

constexpr char kFirstForBinOnly[] = "FIRST is only for raw bytes (.bin): this image gives its own addresses";
constexpr char kBinNeedsFirst[] = "a BIN image needs the address of its first byte: FIRST:FILE";

Action& add_image(Options& opt, ActionKind kind, const NamedImage& image)
{
    Action& a = add(opt, kind);
    a.file = image.file;
    a.first = image.first;
    a.placed = image.placed;
    return a;
}

// FILE (an APL, Intel HEX or S-record image), or FIRST:FILE (a BIN image
// placed from FIRST).
bool apply_verify(Options& opt, const std::string& value, std::string& why)
{
    const NamedImage image = named_image(value);
    if (!need_file(image.file, why))
        return false;
    const ImageFormat format = image_format(image.file);
    if (image.placed && is_record_format(format)) {
        why = kFirstForBinOnly;
        return false;
    }
    if (!image.placed && classify(image.file) == KIND_BIN) {
        why = kBinNeedsFirst;
        return false;
    }
    if (image.placed && classify(image.file) == KIND_APL) {
        why = "an APL image carries its own addresses: FILE without FIRST";
        return false;
    }
    add_image(opt, ActionKind::Verify, image);
    return true;
}

// FILE in any image format, FIRST:FILE for raw bytes.
bool apply_load(Options& opt, const std::string& value, std::string& why)
{
    const NamedImage image = named_image(value);
    if (!need_file(image.file, why))
        return false;
    const ImageFormat format = image_format(image.file);
    if (format == ImageFormat::None) {
        why = std::string("no image format has this name's extension; known: ") + kImageFormatList;
        return false;
    }
    if (image.placed != (format == ImageFormat::Bin)) {
        why = image.placed ? kFirstForBinOnly : kBinNeedsFirst;
        return false;
    }
    add_image(opt, ActionKind::Load, image);
    return true;
}

bool apply_pulse(Options& opt, const std::string& value, std::string& why)
{
    if (value != "1" && value != "2") {
        why = "1 (F1) or 2 (F2)";
        return false;
    }
    add(opt, ActionKind::Pulse).pulse = value[0] - '0';
    return true;
}

bool apply_wait(Options& opt, const std::string& value, std::string& why)
{
    std::int64_t ms = 0;
    bool ok = !value.empty();
    for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok)
            ms = std::min(ms * 10 + (c - '0'), kMaxWaitMs + 1);  // leading zeros count for nothing
    }
    if (!ok || ms > kMaxWaitMs) {
        why = "milliseconds, 0 to " + std::to_string(kMaxWaitMs);
        return false;
    }
    add(opt, ActionKind::Wait).ms = ms;
    return true;
}

bool apply_script(Options& opt, const std::string& value, std::string& why)
{
    if (!need_file(value, why))
        return false;
    opt.upload_script = value;
    return true;
}

bool apply_device(Options& opt, const std::string& value, std::string& why)
{
    if (value.empty()) {
        why = "a device node is needed, such as /dev/parport0";
        return false;
    }
    opt.device = value;
    return true;
}

bool apply_list(Options& opt, const std::string&, std::string&) { return opt.list = true; }
bool apply_interactive(Options& opt, const std::string&, std::string&) { return opt.interactive = true; }
bool apply_quiet(Options& opt, const std::string&, std::string&) { return opt.quiet = true; }
bool apply_busy_wait(Options& opt, const std::string&, std::string&) { return opt.busy_wait = true; }
bool apply_no_realtime(Options& opt, const std::string&, std::string&)
{
    opt.realtime = false;
    return true;
}

// A positive decimal number that fits dly's 32 bits.
bool apply_dly(Options& opt, const std::string& value, std::string& why)
{
    std::int64_t n = 0;
    bool ok = !value.empty();
    for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok)
            n = std::min<std::int64_t>(n * 10 + (c - '0'), std::int64_t{INT32_MAX} + 1);
    }
    if (!ok || n <= 0 || n > INT32_MAX) {
        why = "a positive number, the N of the \"dly = N for 1ms\" line of an earlier run";
        return false;
    }
    opt.dly = static_cast<std::int32_t>(n);
    return true;
}

bool apply_help(Options& opt, const std::string&, std::string&) { return opt.help = true; }
bool apply_version(Options& opt, const std::string&, std::string&) { return opt.version = true; }

constexpr OptionSpec kTable[] = {
    {'s', "send", "FILE", OptionGroup::Action, "type FILE into the device, as F3 does", apply_send},
    {'k', "keys", "TEXT", OptionGroup::Action, "type ASCII TEXT; \\r \\n \\t \\e \\\\ \\xHH (not \\x00)", apply_keys},
    {'u', "upload", "FIRST:LAST:FILE", OptionGroup::Action,
     "copy FIRST to LAST (hex) into FILE, as F4 does", apply_upload},
    {0, "load", "[FIRST:]FILE", OptionGroup::Action,
     "type image FILE in (hex, S-rec, APL, BIN at FIRST)", apply_load},
    {0, "verify", "[FIRST:]FILE", OptionGroup::Action,
     "check memory against image FILE, as --load reads it", apply_verify},
    {'p', "pulse", "1|2", OptionGroup::Action, "fire the F1 or F2 control pulse", apply_pulse},
    {'w', "wait", "MS", OptionGroup::Action, "wait MS milliseconds; nothing is sent", apply_wait},
    {0, "upload-script", "FILE", OptionGroup::Other, "the script F4 and --upload type (UPLOAD.APL)",
     apply_script},
    {0, "device", "DEVICE", OptionGroup::Other, "use the port of this ppdev node; no probing", apply_device},
    {'l', "list", nullptr, OptionGroup::Other, "list the parallel ports the kernel knows and end", apply_list},
    {'i', "interactive", nullptr, OptionGroup::Other, "after the actions, go on reading keys", apply_interactive},
    {'q', "quiet", nullptr, OptionGroup::Other, "no echo of sent characters and no block display", apply_quiet},
    {0, "busy-wait", nullptr, OptionGroup::Other, "wait in busy loops of port accesses, never asleep",
     apply_busy_wait},
    {0, "dly", "N", OptionGroup::Other, "dly from an earlier run: no calibration",
     apply_dly},
    {0, "no-realtime", nullptr, OptionGroup::Other, "no real-time class for the holds",
     apply_no_realtime},
    {'h', "help", nullptr, OptionGroup::Other, "show this help and end", apply_help},
    {'V', "version", nullptr, OptionGroup::Other, "show the version and end", apply_version},
};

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
    std::string why;
    const std::size_t actions = opt.actions.size();
    if (o.apply(opt, value, why)) {
        if (opt.actions.size() > actions)
            opt.actions.back().argument = shown + " " + value;
        return true;
    }
    error = "bad value " + quoted(value) + " for " + quoted(shown) + ": " + why;
    return false;
}

// One argument that begins with "--". `i` moves on when the value is the
// next argument.
bool long_option(int argc, const char* const* argv, int& i, Options& opt, std::string& error)
{
    const std::string arg = argv[i];
    const std::size_t eq = arg.find('=');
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

const std::span<const OptionSpec> kOptions{kTable};

bool is_option(const char* arg)
{
    if (arg[0] != '-')
        return false;
    if (arg[1] == '-')
        return true;
    // A hex digit after the minus is a negative port number, as today.
    const char c = arg[1];
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && hex_value(c) < 0;
}

bool parse_command_line(int argc, const char* const* argv, Options& opt, std::string& error)
{
    opt = Options{};
    for (int i = 1; i < argc; ++i)
        opt.classic = opt.classic && !is_option(argv[i]);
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
    if (opt.device && opt.port) {
        error = "a port and --device cannot be given together: " + quoted(*opt.port) + " and " + quoted(*opt.device);
        return false;
    }
    return true;
}

std::vector<const char*> port_arguments(int argc, const char* const* argv, const Options& opt)
{
    if (opt.classic)
        return {argv, argv + argc};
    std::vector<const char*> args{argc > 0 ? argv[0] : "lpterm"};
    if (opt.port)
        args.push_back(opt.port->c_str());
    return args;
}

namespace {
// A byte of TEXT itself, outside an escape: the device takes 7-bit
// characters, and the transmitter would drop the eighth bit of any other.
bool is_seven_bit(char c, std::string& why)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x7F)
        return true;
    constexpr char kDigits[] = "0123456789ABCDEF";
    why = std::string("the byte ") + kDigits[u >> 4] + kDigits[u & 0x0F] +
          " is not ASCII: the device takes 7-bit characters (\\x01 to \\x7F)";
    return false;
}
}  // namespace

bool decode_keys(const std::string& text, std::string& keys, std::string& why)
{
    keys.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            if (!is_seven_bit(text[i], why))
                return false;
            keys += text[i];
            continue;
        }
        if (++i == text.size()) {
            why = "a lone \\ at the end (write \\\\ for a backslash)";
            return false;
        }
        switch (text[i]) {
        case 'r': keys += '\r'; break;
        case 'n': keys += '\n'; break;
        case 't': keys += '\t'; break;
        case 'e': keys += '\x1b'; break;
        case '\\': keys += '\\'; break;
        case 'x': {
            if (i + 2 >= text.size() || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) {
                why = "\\x needs two hex digits";
                return false;
            }
            const int code = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
            if (code == 0) {
                why = "\\x00 cannot be sent as a key";
                return false;
            }
            if (code > 0x7F) {
                why = "\\x" + text.substr(i + 1, 2) + " is above 7F: the device takes 7-bit characters";
                return false;
            }
            keys += static_cast<char>(code);
            i += 2;
            break;
        }
        default:
            why = std::string("unknown escape \\") + text[i] + " (known: \\r \\n \\t \\e \\\\ \\xHH)";
            return false;
        }
    }
    return true;
}

void print_usage(std::FILE* out, const char* program)
{
    // The simulated device answers at one port of its own: the kernel's
    // ports and their probing have nothing to do with it.
    const bool simulated = std::string_view(program) == "lpterm-sim";
    std::fprintf(out,
                 "Usage: %s [PORT]\n"
                 "       %s [OPTION]... [PORT]\n"
                 "%s",
                 program, program,
                 simulated ? "Run lpterm on a simulated device, with no hardware and no privileges.\n"
                             "PORT is 378, 278 or 3BC (hex), where the simulated device answers;\n"
                             "without it, 378.\n"
                           : "Make this PC the keyboard and file store of the device on its printer port.\n"
                             "PORT is 378, 278, 3BC or another port the kernel lists (hex; see --list).\n"
                             "Without it those three are probed first, then the kernel's other ports.\n");
    std::fputs("With actions the program starts up, does them in the order given and ends\n"
               "without reading keys.\n",
               out);
    for (const OptionGroup group : {OptionGroup::Action, OptionGroup::Other}) {
        std::fputs(group == OptionGroup::Action ? "\nActions:\n" : "\nOptions:\n", out);
        for (const OptionSpec& o : kOptions) {
            if (o.group != group)
                continue;
            std::string left = o.short_name != 0 ? std::string("  -") + o.short_name + ", --" : "      --";
            left += o.long_name;
            if (o.value_name != nullptr)
                left += std::string("=") + o.value_name;
            if (left.size() > 26)
                std::fprintf(out, "%s\n%-28s%s\n", left.c_str(), "", o.help);
            else
                std::fprintf(out, "%-28s%s\n", left.c_str(), o.help);
        }
    }
    std::fputs("\nExit status: 0 all actions done; 1 the port could not be chosen or reached, or\n"
               "was lost; 2 a usage error, a load or verify FILE that is not an image, or a\n"
               "sent FILE that did not reach the device as written; 3 an upload failed, or\n"
               "verify found a byte that differs; 4 a file could not be opened, read or\n"
               "saved.\n"
               "Image formats by extension: .hex .ihx .ihex Intel HEX, .srec .s19 .s28 .s37\n"
               ".mot S-records (any case), .APL/.apl APL text, .BIN/.bin raw bytes.\n",
               out);
}

void print_version(std::FILE* out, const char* program)
{
    std::fprintf(out,
                 "%s %s\n"
                 "License GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n",
                 program, LPTERM_VERSION);
}

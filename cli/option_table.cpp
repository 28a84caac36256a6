// SPDX-License-Identifier: GPL-2.0-or-later
// The options' table and the checks of their values.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "cli/key_escapes.h"
#include "cli/options.h"
#include "files/image_format.h"
#include "link/receiver.h"
#include "platform/hex_value.h"
#include "terminal/range_dialog.h"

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
Error bad_value(std::string why) { return Error(EINVAL, std::move(why)); }

Action& add(Options& opt, ActionKind kind)
{
    Action a;
    a.kind = kind;
    opt.actions.push_back(a);
    return opt.actions.back();
}

Error need_file(const std::string& value)
{
    if (value.empty())
        return bad_value("a file name is needed");
    return {};
}

Error apply_send(Options& opt, const std::string& value)
{
    if (Error e = need_file(value); e.failed())
        return e;
    add(opt, ActionKind::Send).file = value;
    return {};
}

Error apply_keys(Options& opt, const std::string& value)
{
    std::string keys;
    if (Error e = decode_keys(value, keys); e.failed())
        return e;
    add(opt, ActionKind::Keys).keys = keys;
    return {};
}

// FIRST:LAST, 1 to 4 hex digits each, within MAX_UPLOAD bytes to the end
// of the last page; `rest` is what follows a second colon, if any.
Error parse_range(const std::string& value, std::uint16_t& first, std::uint16_t& last, std::optional<std::string>& rest,
                  const char* form)
{
    const std::size_t c1 = value.find(':');
    const std::size_t c2 = c1 == std::string::npos ? c1 : value.find(':', c1 + 1);
    if (c1 == std::string::npos || !parse_address(value.substr(0, c1), first) ||
        !parse_address(value.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1), last)) {
        return bad_value(std::string(form) + " with FIRST and LAST of 1 to 4 hex digits");
    }
    rest = c2 == std::string::npos ? std::nullopt : std::optional(value.substr(c2 + 1));
    const BlockRange range = in_order(first, last);
    const std::uint32_t total = range_total(range.first, range.last);
    if (total > MAX_UPLOAD)
        return bad_value("the range to the end of its last page holds " + std::to_string(total) + " bytes, more than " +
                         std::to_string(MAX_UPLOAD));
    return {};
}

Error apply_upload(Options& opt, const std::string& value)
{
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::optional<std::string> file;
    constexpr char kForm[] = "FIRST:LAST:FILE";
    if (Error e = parse_range(value, first, last, file, kForm); e.failed())
        return e;
    if (!file)
        return bad_value(std::string(kForm) + " with FIRST and LAST of 1 to 4 hex digits");
    if (Error e = need_file(*file); e.failed())
        return e;
    // Standard output carries the program's messages: an image there would
    // be mixed with them.
    if (*file == "-")
        return bad_value("'-' is no name for standard output here, where the messages go: --dump FIRST:LAST shows "
                         "memory there, and ./- names a file called -");
    Action& a = add(opt, ActionKind::Upload);
    a.first = first;
    a.last = last;
    a.file = *file;
    return {};
}

Error apply_dump(Options& opt, const std::string& value)
{
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::optional<std::string> rest;
    if (Error e = parse_range(value, first, last, rest, "FIRST:LAST"); e.failed())
        return e;
    if (rest)
        return bad_value("FIRST:LAST and nothing after: a dump goes to standard output (--upload saves a file)");
    Action& a = add(opt, ActionKind::Dump);
    a.first = first;
    a.last = last;
    return {};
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

// FIRST:FILE where the whole text also names a file ("ab:cd.bin" beside
// "cd.bin") could mean either: refused, naming both and how to write each.
Error unambiguous(const std::string& value, const NamedImage& image)
{
    struct stat st {};
    if (!image.placed || lstat(value.c_str(), &st) != 0)
        return {};
    char first[8];
    std::snprintf(first, sizeof first, "%.4X", static_cast<unsigned>(image.first));
    const std::string whole = (image_format(value) == ImageFormat::Bin ? "FIRST:./" : "./") + value;
    const std::string placed = value.substr(0, value.find(':')) + ":./" + image.file;
    return bad_value("ambiguous: the file '" + value + "', or '" + image.file + "' placed from " + first + "; write " +
                     whole + " for the first, " + placed + " for the second");
}

bool is_record_format(ImageFormat format) { return format == ImageFormat::IntelHex || format == ImageFormat::SRecord; }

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
Error apply_verify(Options& opt, const std::string& value)
{
    const NamedImage image = named_image(value);
    if (Error e = need_file(image.file); e.failed())
        return e;
    if (Error e = unambiguous(value, image); e.failed())
        return e;
    const ImageFormat format = image_format(image.file);
    if (image.placed && is_record_format(format))
        return bad_value(kFirstForBinOnly);
    if (!image.placed && classify(image.file) == KIND_BIN)
        return bad_value(kBinNeedsFirst);
    if (image.placed && classify(image.file) == KIND_APL)
        return bad_value("an APL image carries its own addresses: FILE without FIRST");
    add_image(opt, ActionKind::Verify, image);
    return {};
}

// FILE in any image format, FIRST:FILE for raw bytes.
Error apply_load(Options& opt, const std::string& value)
{
    const NamedImage image = named_image(value);
    if (Error e = need_file(image.file); e.failed())
        return e;
    if (Error e = unambiguous(value, image); e.failed())
        return e;
    const ImageFormat format = image_format(image.file);
    if (format == ImageFormat::None)
        return bad_value(std::string("no image format has this name's extension; known: ") + kImageFormatList);
    if (image.placed != (format == ImageFormat::Bin))
        return bad_value(image.placed ? kFirstForBinOnly : kBinNeedsFirst);
    add_image(opt, ActionKind::Load, image);
    return {};
}

Error apply_pulse(Options& opt, const std::string& value)
{
    if (value != "1" && value != "2")
        return bad_value("1 (F1) or 2 (F2)");
    add(opt, ActionKind::Pulse).pulse = value[0] - '0';
    return {};
}

Error apply_wait(Options& opt, const std::string& value)
{
    std::int64_t ms = 0;
    bool ok = !value.empty();
    for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok)
            ms = std::min(ms * 10 + (c - '0'), kMaxWaitMs + 1);  // leading zeros count for nothing
    }
    if (!ok || ms > kMaxWaitMs)
        return bad_value("milliseconds, 0 to " + std::to_string(kMaxWaitMs));
    add(opt, ActionKind::Wait).ms = ms;
    return {};
}

Error apply_script(Options& opt, const std::string& value)
{
    if (Error e = need_file(value); e.failed())
        return e;
    opt.upload_script = value;
    return {};
}

Error apply_device(Options& opt, const std::string& value)
{
    if (value.empty())
        return bad_value("a device node is needed, such as /dev/parport0");
    opt.device = value;
    return {};
}

Error apply_memory(Options& opt, const std::string& value)
{
    if (Error e = need_file(value); e.failed())
        return e;
    opt.memory = value;
    return {};
}

// A flag: sets its member of Options to `value`.
template <bool Options::*flag, bool value = true>
Error set_flag(Options& opt, const std::string&)
{
    opt.*flag = value;
    return {};
}

// A positive decimal number that fits dly's 32 bits.
Error apply_dly(Options& opt, const std::string& value)
{
    std::int64_t n = 0;
    bool ok = !value.empty();
    for (char c : value) {
        ok = ok && c >= '0' && c <= '9';
        if (ok)
            n = std::min<std::int64_t>(n * 10 + (c - '0'), std::int64_t{INT32_MAX} + 1);
    }
    if (!ok || n <= 0 || n > INT32_MAX)
        return bad_value("a positive number, the N of the \"dly = N for 1ms\" line of an earlier run");
    opt.dly = static_cast<std::int32_t>(n);
    return {};
}

constexpr OptionSpec kTable[] = {
    {'s', "send", "FILE", OptionGroup::Action, "type FILE into the device, as F3 does", apply_send},
    {'k', "keys", "TEXT", OptionGroup::Action, "type ASCII TEXT; \\r \\n \\t \\e \\\\ \\xHH (not \\x00)", apply_keys},
    {'u', "upload", "FIRST:LAST:FILE", OptionGroup::Action, "copy FIRST to LAST (hex) into FILE, as F4 does",
     apply_upload},
    {0, "dump", "FIRST:LAST", OptionGroup::Action, "show FIRST to LAST (hex) as hexdump -C does", apply_dump},
    {0, "load", "[FIRST:]FILE", OptionGroup::Action, "type image FILE in (hex, S-rec, APL, BIN at FIRST)", apply_load},
    {0, "verify", "[FIRST:]FILE", OptionGroup::Action, "check memory against image FILE, as --load reads it",
     apply_verify},
    {'p', "pulse", "1|2", OptionGroup::Action, "fire the F1 or F2 control pulse", apply_pulse},
    {'w', "wait", "MS", OptionGroup::Action, "wait MS milliseconds; nothing is sent", apply_wait},
    {0, "upload-script", "FILE", OptionGroup::Other, "the script F4 and --upload type (UPLOAD.APL)", apply_script},
    {0, "device", "DEVICE", OptionGroup::Other, "use the port of this ppdev node; no probing", apply_device, ""},
    {'l', "list", nullptr, OptionGroup::Other, "list the parallel ports the kernel knows and end",
     set_flag<&Options::list>, "show the simulated port and end"},
    {0, "memory", "FILE", OptionGroup::Other, nullptr, apply_memory, "keep the device's memory in FILE between runs"},
    {'i', "interactive", nullptr, OptionGroup::Other, "after the actions, go on reading keys",
     set_flag<&Options::interactive>},
    {'q', "quiet", nullptr, OptionGroup::Other, "no echo of sent characters and no block display",
     set_flag<&Options::quiet>},
    {0, "busy-wait", nullptr, OptionGroup::Other, "wait in busy loops of port accesses, never asleep",
     set_flag<&Options::busy_wait>},
    {0, "dly", "N", OptionGroup::Other, "dly from an earlier run: no calibration", apply_dly},
    {0, "no-realtime", nullptr, OptionGroup::Other, "no real-time class for the holds",
     set_flag<&Options::realtime, false>},
    {'h', "help", nullptr, OptionGroup::Other, "show this help and end", set_flag<&Options::help>},
    {'V', "version", nullptr, OptionGroup::Other, "show the version and end", set_flag<&Options::version>},
};
}  // namespace

const std::span<const OptionSpec> kOptions{kTable};

// SPDX-License-Identifier: GPL-2.0-or-later
// The options' table and the checks of their values.
#include <algorithm>
#include <cstdint>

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
    {'u', "upload", "FIRST:LAST:FILE", OptionGroup::Action, "copy FIRST to LAST (hex) into FILE, as F4 does",
     apply_upload},
    {0, "load", "[FIRST:]FILE", OptionGroup::Action, "type image FILE in (hex, S-rec, APL, BIN at FIRST)", apply_load},
    {0, "verify", "[FIRST:]FILE", OptionGroup::Action, "check memory against image FILE, as --load reads it",
     apply_verify},
    {'p', "pulse", "1|2", OptionGroup::Action, "fire the F1 or F2 control pulse", apply_pulse},
    {'w', "wait", "MS", OptionGroup::Action, "wait MS milliseconds; nothing is sent", apply_wait},
    {0, "upload-script", "FILE", OptionGroup::Other, "the script F4 and --upload type (UPLOAD.APL)", apply_script},
    {0, "device", "DEVICE", OptionGroup::Other, "use the port of this ppdev node; no probing", apply_device},
    {'l', "list", nullptr, OptionGroup::Other, "list the parallel ports the kernel knows and end", apply_list},
    {'i', "interactive", nullptr, OptionGroup::Other, "after the actions, go on reading keys", apply_interactive},
    {'q', "quiet", nullptr, OptionGroup::Other, "no echo of sent characters and no block display", apply_quiet},
    {0, "busy-wait", nullptr, OptionGroup::Other, "wait in busy loops of port accesses, never asleep", apply_busy_wait},
    {0, "dly", "N", OptionGroup::Other, "dly from an earlier run: no calibration", apply_dly},
    {0, "no-realtime", nullptr, OptionGroup::Other, "no real-time class for the holds", apply_no_realtime},
    {'h', "help", nullptr, OptionGroup::Other, "show this help and end", apply_help},
    {'V', "version", nullptr, OptionGroup::Other, "show the version and end", apply_version},
};
}  // namespace

const std::span<const OptionSpec> kOptions{kTable};

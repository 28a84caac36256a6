// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "files/file_menu.h"
#include "files/image_format.h"
#include "files/intel_hex.h"
#include "files/srecord.h"
#include "link/hex_value.h"
#include "platform/shown_text.h"

namespace {
constexpr int kEnd = -1;
constexpr char kDigits[] = "0123456789ABCDEF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i]))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// A word of min_digits..max_digits hex digits, or nothing.
std::optional<unsigned> hex_word(std::string_view word, std::size_t min_digits, std::size_t max_digits)
{
    if (word.size() < min_digits || word.size() > max_digits)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : word) {
        const int d = hex_value(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

std::string quoted(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    out += text.substr(0, kShown);
    out += text.size() > kShown ? "...\"" : "\"";
    return out;
}

// The monitor's reading of lines, kept while the feed delivers them.
struct MonitorModel {
    Image& image;
    std::optional<std::uint16_t> address;

    // Takes one device line; an error text when the device would not take
    // it as the file seems to mean it.
    std::optional<std::string> take(std::string_view line)
    {
        const std::vector<std::string_view> w = words(line);
        if (w.empty())
            return std::nullopt;
        if (w.size() == 1)
            if (const auto a = hex_word(w[0], 1, 4)) {
                address = static_cast<std::uint16_t>(*a);
                return std::nullopt;
            }
        if (w[0].front() != ':')
            return "neither an address nor a data line: " + quoted(line);
        return store(w);
    }

    std::optional<std::string> store(const std::vector<std::string_view>& w)
    {
        std::vector<std::string_view> pairs(w.begin() + 1, w.end());
        if (w[0].size() > 1)
            pairs.insert(pairs.begin(), w[0].substr(1));
        std::vector<std::uint8_t> bytes;
        for (const std::string_view p : pairs) {
            const auto b = hex_word(p, 2, 2);
            if (!b)
                return "not a byte of two hex digits: " + quoted(p);
            bytes.push_back(static_cast<std::uint8_t>(*b));
        }
        if (bytes.empty())
            return std::nullopt;
        if (!address)
            return std::string("data before any address line");
        for (const std::uint8_t b : bytes) {
            image.bytes[*address] = b;
            image.covered[*address] = true;
            address = static_cast<std::uint16_t>(*address + 1);  // wraps from FFFF to 0000 as on the device
        }
        return std::nullopt;
    }
};

std::string two_digits(unsigned char c) { return {kDigits[c >> 4], kDigits[c & 0x0F]}; }

bool is_text(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u < 0x7F);
}

bool any_covered(const Image& image)
{
    for (std::size_t a = 0; a < kAddressSpace; ++a)
        if (image.covered[a])
            return true;
    return false;
}
}  // namespace

DownloadFeed::DownloadFeed(std::string_view text, const std::array<std::uint8_t, 16>& user_vars, FileKind kind)
    : text_(text), vars_(user_vars), kind_(kind)
{
}

int DownloadFeed::raw()
{
    if (pos_ >= text_.size())
        return kEnd;
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    last_line_ = line_;
    if (c == '\n')
        ++line_;
    return c;
}

std::optional<char> DownloadFeed::next()
{
    if (error_)
        return std::nullopt;
    if (pending_ != 0) {
        const char c = pending_;
        pending_ = 0;
        return c;
    }
    int c = 0;
    do {
        c = raw();
        if (c == '\r')
            c = raw();
        if (c == kEnd)
            return std::nullopt;
        if (c == 0) {
            error_ = ImageError{last_line_, "a byte 0, which ends a download"};
            return std::nullopt;
        }
    } while (kind_ == KIND_TUR && c == 'T');  // a marker: the device never gets it
    if (c == '\n')
        c = '\r';
    if (kind_ != KIND_APL || c != '$')
        return static_cast<char>(c);
    const unsigned dollar_line = last_line_;
    int v = raw();
    if (v >= 'a' && v <= 'z')
        v -= 0x20;
    const char* found = v > 0 && v < 0x80 ? std::strchr(kDigits, v) : nullptr;
    if (found == nullptr) {
        const std::string name = v == kEnd ? "the end of the file"
                                 : v == '\r' || v == '\n' ? "the line end"
                                 : is_text(static_cast<char>(v)) ? std::string(1, static_cast<char>(v))
                                                                 : "a control character";
        error_ = ImageError{dollar_line, "\"$\" followed by " + name + " names no variable"};
        return std::nullopt;
    }
    const std::uint8_t value = vars_[static_cast<std::size_t>(found - kDigits)];
    pending_ = kDigits[value & 0x0F];
    return kDigits[value >> 4];
}

bool parse_apl_image(std::string_view text, const std::array<std::uint8_t, 16>& user_vars, Image& image,
                     ImageError& error, FileKind kind)
{
    DownloadFeed feed(text, user_vars, kind);
    MonitorModel monitor{image, std::nullopt};
    std::string line;
    unsigned line_no = 1;
    for (;;) {
        if (line.empty())
            line_no = feed.line();
        const std::optional<char> c = feed.next();
        if (feed.error()) {
            error = *feed.error();
            return false;
        }
        if (!c || *c == '\r') {
            if (auto wrong = monitor.take(line)) {
                error = ImageError{line_no, *wrong};
                return false;
            }
            line.clear();
            if (!c)
                break;
            continue;
        }
        if (!is_text(*c)) {
            const auto code = static_cast<unsigned char>(*c);
            error = ImageError{feed.last_line(), "a character that is not text (" + two_digits(code) + ")"};
            return false;
        }
        line += *c;
    }
    if (!any_covered(image)) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    return true;
}

bool parse_bin_image(std::string_view data, std::uint16_t first, Image& image, ImageError& error)
{
    if (data.empty()) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    if (first + data.size() > kAddressSpace) {
        char what[80];
        std::snprintf(what, sizeof what, "%zu bytes from %.4X run past FFFF", data.size(), first);
        error = ImageError{0, what};
        return false;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        image.bytes[first + i] = static_cast<std::uint8_t>(data[i]);
        image.covered[first + i] = true;
    }
    return true;
}

std::vector<Span> covered_spans(const Image& image)
{
    std::vector<Span> spans;
    std::size_t a = 0;
    while (a < kAddressSpace) {
        if (!image.covered[a]) {
            ++a;
            continue;
        }
        const std::size_t start = a;
        while (a < kAddressSpace && image.covered[a])
            ++a;
        spans.push_back(Span{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(a - 1)});
    }
    return spans;
}

namespace {
// The whole file, or nothing with errno set.
std::optional<std::string> slurp(const std::string& name, bool& too_large)
{
    errno = 0;
    std::FILE* f = open_for_read(name, PipeRead::WaitForWriter);
    if (f == nullptr) {
        if (errno == 0)
            errno = EISDIR;
        return std::nullopt;
    }
    std::string data;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && data.size() <= kMaxImageFile)
        data.append(chunk, got);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        errno = saved != 0 ? saved : EIO;
        return std::nullopt;
    }
    too_large = data.size() > kMaxImageFile;
    return data;
}
}  // namespace

namespace {
ImageRead cannot_read(const std::string& name, int error, std::FILE* err)
{
    std::fprintf(err, "*** Cannot read %s: %s\n", shown_on(err, name).c_str(), std::strerror(error));
    return ImageRead::CannotRead;
}

ImageRead read_image_file(const std::string& name, std::optional<std::uint16_t> first,
                          const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err)
{
    bool too_large = false;
    const std::optional<std::string> data = slurp(name, too_large);
    if (!data)
        return cannot_read(name, errno, err);
    ImageError error;
    bool ok = false;
    if (too_large)
        error = ImageError{0, "too large for an image"};
    else if (first)
        ok = parse_bin_image(*data, *first, image, error);
    else if (image_format(name) == ImageFormat::IntelHex)
        ok = read_intel_hex(*data, image, error);
    else if (image_format(name) == ImageFormat::SRecord)
        ok = read_srecord(*data, image, error);
    else
        ok = parse_apl_image(*data, user_vars, image, error, classify(name));
    if (ok)
        return ImageRead::Ok;
    // The text may quote the file's own bytes, a byte 0 among them.
    std::string message = "*** ";
    message += shown_on(err, name);
    if (error.line != 0) {
        message += ':';
        message += std::to_string(error.line);
    }
    message += ": ";
    message += shown_on(err, error.what);
    message += '\n';
    std::fwrite(message.data(), 1, message.size(), err);
    return ImageRead::NotImage;
}
}  // namespace

ImageRead read_image(const std::string& name, std::optional<std::uint16_t> first,
                     const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err)
{
    try {
        return read_image_file(name, first, user_vars, image, err);
    } catch (const std::bad_alloc&) {
        // What was taken is given back by now; the message needs little.
        return cannot_read(name, ENOMEM, err);
    }
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/text_image.h"

#include <optional>
#include <string>

#include "files/record_lines.h"
#include "link/download_feed.h"
#include "platform/monitor_line.h"
#include "platform/shown_text.h"

namespace {
// Text in memory as a file, counting its lines: line() is the line of the
// next byte, last_line() that of the last byte taken.
class TextSource : public ByteSource {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    int take() override
    {
        if (pos_ >= text_.size())
            return FEED_END;
        const auto c = static_cast<unsigned char>(text_[pos_++]);
        last_line_ = line_;
        if (c == '\n')
            ++line_;
        return c;
    }
    std::uint64_t taken() const override { return pos_; }
    bool key_waiting() override { return false; }
    unsigned line() const { return line_; }
    unsigned last_line() const { return last_line_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    unsigned line_ = 1;
    unsigned last_line_ = 1;
};

// The monitor's reading of lines (platform/monitor_line.h), kept while the
// feed delivers them.
struct MonitorModel {
    Image& image;
    bool tur = false;
    std::optional<std::uint16_t> address;

    // Takes one device line; an error text when the device would not take
    // it as the file seems to mean it.
    std::optional<std::string> take(std::string_view line)
    {
        const MonitorLine m = read_monitor_line(line);
        switch (m.kind) {
        case MonitorLineKind::Empty: return std::nullopt;
        case MonitorLineKind::Address: address = m.address; return std::nullopt;
        case MonitorLineKind::Data: return store(m.bytes);
        case MonitorLineKind::Upload: return "neither an address nor a data line: " + quoted_line(line);
        case MonitorLineKind::Ignored:
            if (tur && is_fast_end(line))
                return std::nullopt;  // the "X" that ends fast mode: the device ignores it, as meant
            return m.why;
        }
        return std::nullopt;
    }

    static bool is_fast_end(std::string_view line)
    {
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t last = line.find_last_not_of(" \t");
        return first != std::string_view::npos && first == last && line[first] == 'X';
    }

    std::optional<std::string> store(const std::vector<std::uint8_t>& bytes)
    {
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

bool is_text(int c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

// What followed a "$" that names no variable, for the message.
std::string named_byte(int v)
{
    if (v == FEED_END)
        return "the end of the file";
    if (v == '\r' || v == '\n')
        return "the line end";
    if (is_text(v))
        return std::string(1, static_cast<char>(v));
    return "a control character";
}

bool any_covered(const Image& image)
{
    for (std::size_t a = 0; a < kAddressSpace; ++a)
        if (image.covered[a])
            return true;
    return false;
}
}  // namespace

bool parse_apl_image(std::string_view text, const std::array<std::uint8_t, 16>& user_vars, Image& image,
                     ImageError& error, FileKind kind)
{
    FeedState state{0, user_vars};
    TextSource source(text);
    MonitorModel monitor{image, kind == KIND_TUR, std::nullopt};
    int fast_countdown = 0;
    std::string line;
    unsigned line_no = 1;
    for (;;) {
        if (line.empty())
            line_no = source.line();
        const Fed fed = feed_next(state, kind, source);
        if (fed.step == FeedStep::Nul) {
            error = ImageError{source.last_line(), "a byte 0, which ends a download"};
            return false;
        }
        if (fed.bad_reference) {
            error = ImageError{source.last_line(),
                               "\"$\" followed by " + named_byte(fed.bad_variable) + " names no variable"};
            return false;
        }
        if (fed.step == FeedStep::Char && !apply_markers(fed.ch, monitor.tur, fast_countdown))
            continue;  // a marker: the device never gets it
        const bool ended = fed.step != FeedStep::Char;
        if (ended || fed.ch == '\r') {
            if (auto wrong = monitor.take(line)) {
                error = ImageError{line_no, *wrong};
                return false;
            }
            line.clear();
            if (ended)
                break;
            continue;
        }
        if (!is_text(fed.ch)) {
            error = ImageError{source.last_line(),
                               "a character that is not text (" + hex2(static_cast<unsigned>(fed.ch)) + ")"};
            return false;
        }
        line += static_cast<char>(fed.ch);
    }
    if (!any_covered(image)) {
        error = ImageError{0, "holds no bytes"};
        return false;
    }
    return true;
}

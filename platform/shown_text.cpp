// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shown_text.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cwchar>

namespace {

constexpr bool printable_ascii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Codes the echo passes on as they are: the terminal's line feed,
// backspace, tab and bell do what the PC's did.
constexpr bool echoed_as_is(std::uint8_t c)
{
    return printable_ascii(c) || c == '\n' || c == '\b' || c == '\t' || c == '\a';
}

// Every code as itself, so that each has a string to point into.
constexpr auto kSelf = [] {
    std::array<char, 128> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<char>(i);
    return a;
}();

// ^@ .. ^_ for 0x00..0x1F, ^? for 0x7F.
constexpr auto kCaret = [] {
    std::array<std::array<char, 2>, 128> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = {'^', static_cast<char>(i ^ 0x40)};
    return a;
}();

// The glyphs code page 437 gives the control codes; 0x00 was a blank.
constexpr std::string_view kCp437[32] = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8", "\u25CB", "\u25D9",
    "\u2642", "\u2640", "\u266A", "\u266B", "\u263C", "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7",
    "\u25AC", "\u21A8", "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};
constexpr std::string_view kCp437Del = "\u2302";

// Unicode's format characters (category Cf), as ranges of code points.
struct CodeRange {
    char32_t first;
    char32_t last;
};
constexpr CodeRange kFormatChars[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Unicode's default-ignorable code points (Default_Ignorable_Code_Point):
// fillers, variation selectors and the like that show as nothing where they
// are not understood. The format characters among them are listed above.
constexpr CodeRange kDefaultIgnorables[] = {
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2065, 0x2065},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0FFF},
};

// The private-use areas: what they show depends on the font alone.
constexpr CodeRange kPrivateUse[] = {
    {0xE000, 0xF8FF},
    {0xF0000, 0x10FFFF},
};

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c)
{
    for (const CodeRange& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// Appends the character that starts with byte name[i] (0x80 or above) as a
// UTF-8 terminal shows it; returns the index after it.
std::size_t show_utf8_char(std::string_view name, std::size_t i, ShownName& shown)
{
    constexpr auto kInvalid = static_cast<std::size_t>(-1);
    constexpr auto kUnfinished = static_cast<std::size_t>(-2);
    std::mbstate_t state{};
    wchar_t wc = 0;
    const std::size_t got = std::mbrtowc(&wc, name.data() + i, name.size() - i, &state);
    if (got == kInvalid || got == kUnfinished) {
        shown.text += '?';
        ++shown.columns;
        return got == kUnfinished ? name.size() : i + 1;
    }
    const int width = wcwidth(wc);
    if (width < 0 || is_hidden_char(static_cast<char32_t>(wc))) {
        shown.text += '?';
        ++shown.columns;
    } else {
        shown.text.append(name.substr(i, got));
        shown.columns += width;
    }
    return i + got;
}

}  // namespace

bool use_locale_charset()
{
    const bool utf8 = std::setlocale(LC_CTYPE, "") != nullptr && is_utf8_codeset(nl_langinfo(CODESET));
    // Only the character set is taken: case folding and character classes
    // stay those every locale shares, so that matching "*.BIN" against
    // x.bin does not depend on the language (Turkish folds I to a dotless i).
    // Where C.UTF-8 is missing the user's UTF-8 locale stays.
    std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C");
    return utf8;
}

bool is_utf8_codeset(std::string_view codeset)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; };
    std::string folded;
    for (const char c : codeset)
        folded += lower(c);
    return folded == "utf-8" || folded == "utf8";
}

TextStyle text_style(bool is_terminal, bool utf8)
{
    if (!is_terminal)
        return TextStyle::raw;
    return utf8 ? TextStyle::utf8 : TextStyle::caret;
}

std::string_view echo_text(std::uint8_t c, TextStyle style)
{
    c &= 0x7F;
    if (style == TextStyle::raw || echoed_as_is(c))
        return {&kSelf[c], 1};
    if (style == TextStyle::caret)
        return {kCaret[c].data(), 2};
    return c == 0x7F ? kCp437Del : kCp437[c];
}

ShownName shown_name(std::string_view name, TextStyle style)
{
    if (style == TextStyle::raw)
        return {std::string(name), static_cast<int>(name.size())};
    ShownName shown;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 0x80 && style == TextStyle::utf8) {
            i = show_utf8_char(name, i, shown);
            continue;
        }
        shown.text += printable_ascii(b) ? static_cast<char>(b) : '?';
        ++shown.columns;
        ++i;
    }
    return shown;
}

std::string shown(std::string_view bytes, TextStyle style) { return shown_name(bytes, style).text; }

std::string escaped(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(b));
        out += hex;
    }
    return out;
}

TextStyle style_of(std::FILE* stream)
{
    const int fd = stream != nullptr ? fileno(stream) : -1;
    return text_style(fd >= 0 && isatty(fd) == 1, is_utf8_codeset(nl_langinfo(CODESET)));
}

std::string shown_on(std::FILE* stream, std::string_view bytes) { return shown(bytes, style_of(stream)); }

bool is_format_char(char32_t c) { return in_ranges(kFormatChars, c); }

bool is_hidden_char(char32_t c)
{
    return is_format_char(c) || in_ranges(kDefaultIgnorables, c) || in_ranges(kPrivateUse, c);
}

std::string padded_name(std::string_view name, int width, TextStyle style)
{
    ShownName shown = shown_name(name, style);
    if (shown.columns < width)
        shown.text.append(static_cast<std::size_t>(width - shown.columns), ' ');
    return shown.text;
}

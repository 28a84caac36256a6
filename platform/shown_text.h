// SPDX-License-Identifier: GPL-2.0-or-later
// How bytes from outside (typed keys, file contents, file names) are shown on
// the console, so that none of them reaches a terminal as a control code.
//
// Start-up decides one TextStyle per output stream: raw when the stream is
// not a terminal (files and pipes get the bytes exactly as they are), utf8
// when it is a terminal and the locale's character set is UTF-8, caret for
// any other terminal.
//
// The echo of a character sent to the device keeps printable ASCII, line
// feed, backspace, tab and bell; on a terminal every other code shows as the
// PC's screen showed it: its code page 437 glyph in utf8 (0x1B is U+2190),
// caret notation otherwise (0x1B is ^[, 0x7F is ^?).
//
// A file name on a terminal keeps printable ASCII and, in utf8, every valid
// printable character; each invalid byte, each non-printable character and
// an unfinished character at the end become one '?' (in caret style, every
// byte outside printable ASCII is '?'). Format characters (those that
// change the direction of the text, join or part others invisibly, or mark
// a byte order), the other default-ignorable characters (fillers, variation
// selectors) and private-use characters count as non-printable, whatever the
// C library says: a name shows as the bytes it holds. Its width counts the columns shown: a wide
// character takes two, a combining one none. Classes and widths are those of
// the C library's LC_CTYPE, which use_locale_charset() sets.
//
// Every message shows the names and arguments it quotes by the same rule,
// on the stream it goes to: shown_on() works out that stream's style by
// itself, so it serves before start-up has decided the styles too (the C
// locale then, which makes a terminal's style caret).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

enum class TextStyle : std::uint8_t {
    raw,    // not a terminal
    caret,  // a terminal, character set other than UTF-8
    utf8,   // a terminal, UTF-8
};

// Takes the character set from the environment (LC_CTYPE only: numbers and
// messages stay as they are) and tells whether it is UTF-8. Called once at
// start-up.
bool use_locale_charset();

bool is_utf8_codeset(std::string_view codeset);
TextStyle text_style(bool is_terminal, bool utf8);

// What the echo of code c (0..0x7F) writes.
std::string_view echo_text(std::uint8_t c, TextStyle style);

struct ShownName {
    std::string text;
    int columns = 0;  // terminal columns text takes (its bytes when raw)
};

ShownName shown_name(std::string_view name, TextStyle style);

// The text shown for bytes from outside, in a given style.
std::string shown(std::string_view bytes, TextStyle style);

// Bytes of a file quoted in a message, shown the same on every stream:
// printable ASCII as it is, every other byte and the backslash as \xNN
// (ESC is \x1B). A terminal or a log a terminal shows later gets no
// control code from a file.
std::string escaped(std::string_view bytes);

// The style of a stream now: raw unless it is a terminal, utf8 when the
// current LC_CTYPE is UTF-8.
TextStyle style_of(std::FILE* stream);

// The text shown for bytes from outside in a message on stream.
std::string shown_on(std::FILE* stream, std::string_view bytes);

// A format character (Unicode category Cf): no glyph of its own, and it
// may reorder or hide the characters around it.
bool is_format_char(char32_t c);

// A character shown as '?' although the C library may call it printable: a
// format character, another default-ignorable one or a private-use one.
bool is_hidden_char(char32_t c);

// The name left-aligned in a field of `width` columns, as "%-*s" pads a
// name of single-column characters; a wider name is shown whole.
std::string padded_name(std::string_view name, int width, TextStyle style);

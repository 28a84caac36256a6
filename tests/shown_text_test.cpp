// SPDX-License-Identifier: GPL-2.0-or-later
// Outside bytes on the console: the echo of control codes, file names in the
// menu and in messages, and the device getting the same bytes either way.
#include "platform/shown_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "files/file_menu.h"
#include "link/transmitter.h"
#include "sim_session.h"
#include "temp_dir.h"
#include "terminal/download.h"

namespace {

using namespace std::string_literals;

// The UTF-8 character classes and widths for this thread while it lives.
class Utf8Locale {
public:
    Utf8Locale() : loc_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})), old_(loc_ ? uselocale(loc_) : locale_t{}) {}
    ~Utf8Locale()
    {
        if (loc_ != locale_t{}) {
            uselocale(old_);
            freelocale(loc_);
        }
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;
    bool ok() const { return loc_ != locale_t{}; }

private:
    locale_t loc_;
    locale_t old_;
};

#define NEED_UTF8_LOCALE(guard) \
    Utf8Locale guard;           \
    if (!guard.ok())            \
    GTEST_SKIP() << "no C.UTF-8 locale here"

const char* style_name(TextStyle s) { return s == TextStyle::raw ? "raw" : s == TextStyle::caret ? "caret" : "utf8"; }

// ---- start-up facts ---------------------------------------------------------

TEST(TextStyleOf, TerminalAndCharacterSet)
{
    EXPECT_EQ(text_style(false, true), TextStyle::raw);
    EXPECT_EQ(text_style(false, false), TextStyle::raw);
    EXPECT_EQ(text_style(true, true), TextStyle::utf8);
    EXPECT_EQ(text_style(true, false), TextStyle::caret);
    for (const char* cs : {"UTF-8", "utf-8", "UTF8", "utf8"})
        EXPECT_TRUE(is_utf8_codeset(cs)) << cs;
    for (const char* cs : {"ANSI_X3.4-1968", "ISO-8859-1", "KOI8-R", "", "UTF-16"})
        EXPECT_FALSE(is_utf8_codeset(cs)) << cs;
}

// Only the character set comes from the environment.
TEST(TextStyleOf, LocaleGivesTheCharacterSetOnly)
{
    struct {
        const char* lc_all;
        bool utf8;
        const char* ctype;
    } const cases[] = {{"C.UTF-8", true, "C.UTF-8"}, {"C", false, "C"}, {"no_such_locale.UTF-8", false, "C"}};
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old != nullptr ? old : "";
    for (const auto& c : cases) {
        if (c.utf8) {
            const locale_t loc = newlocale(LC_CTYPE_MASK, c.lc_all, locale_t{});
            if (loc == locale_t{})
                continue;  // not installed here
            freelocale(loc);
        }
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(use_locale_charset(), c.utf8) << c.lc_all;
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), c.ctype) << c.lc_all;
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << c.lc_all;
    }
    if (old != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::setlocale(LC_CTYPE, "C");
}

// ---- the echo -----------------------------------------------------------------

struct EchoCase {
    std::uint8_t code;
    std::string raw, caret, utf8;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << "code 0x" << std::hex << int(c.code); }

class EchoOf : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoOf, ShownPerStyle)
{
    const EchoCase& c = GetParam();
    EXPECT_EQ(echo_text(c.code, TextStyle::raw), c.raw);
    EXPECT_EQ(echo_text(c.code, TextStyle::caret), c.caret);
    EXPECT_EQ(echo_text(c.code, TextStyle::utf8), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Codes, EchoOf,
                         testing::Values(EchoCase{'A', "A", "A", "A"}, EchoCase{' ', " ", " ", " "},
                                         EchoCase{'~', "~", "~", "~"}, EchoCase{'\n', "\n", "\n", "\n"},
                                         EchoCase{'\b', "\b", "\b", "\b"}, EchoCase{'\t', "\t", "\t", "\t"},
                                         EchoCase{'\a', "\a", "\a", "\a"},
                                         EchoCase{0x1B, "\x1b", "^[", "\u2190"},  // Escape: the left arrow
                                         EchoCase{0x01, "\x01", "^A", "\u263A"}, EchoCase{0x02, "\x02", "^B", "\u263B"},
                                         EchoCase{0x0C, "\x0c", "^L", "\u2640"}, EchoCase{0x0E, "\x0e", "^N", "\u266B"},
                                         EchoCase{0x1A, "\x1a", "^Z", "\u2192"}, EchoCase{0x1F, "\x1f", "^_", "\u25BC"},
                                         EchoCase{0x7F, "\x7f", "^?", "\u2302"},
                                         EchoCase{0x00, "\0"s, "^@", " "}));  // a byte 0x80 from a file arrives as 0

TEST(EchoOfEveryCode, NoControlCodeReachesATerminal)
{
    for (int c = 0; c < 0x80; ++c) {
        for (const TextStyle style : {TextStyle::caret, TextStyle::utf8}) {
            const std::string_view shown = echo_text(static_cast<std::uint8_t>(c), style);
            ASSERT_FALSE(shown.empty()) << c;
            for (const char b : shown) {
                const auto u = static_cast<unsigned char>(b);
                const bool allowed = (u >= 0x20 && u != 0x7F) || u == '\n' || u == '\b' || u == '\t' || u == '\a';
                EXPECT_TRUE(allowed) << "code " << c << " in " << style_name(style);
            }
            if (style == TextStyle::utf8) {
                EXPECT_TRUE(shown.size() == 1 || static_cast<unsigned char>(shown[0]) >= 0xC2) << c;
            }
        }
        EXPECT_EQ(echo_text(static_cast<std::uint8_t>(c), TextStyle::raw), std::string(1, static_cast<char>(c)));
    }
}

// ---- file names ---------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string name;
    std::string caret;  // shown in a terminal of another character set
    int caret_columns;
    std::string utf8;
    int utf8_columns;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class ShownNames : public testing::TestWithParam<NameCase> {};

TEST_P(ShownNames, ShownAsOnATerminal)
{
    NEED_UTF8_LOCALE(utf8);
    const NameCase& c = GetParam();
    const ShownName raw = shown_name(c.name, TextStyle::raw);
    EXPECT_EQ(raw.text, c.name);
    EXPECT_EQ(raw.columns, static_cast<int>(c.name.size()));
    const ShownName caret = shown_name(c.name, TextStyle::caret);
    EXPECT_EQ(caret.text, c.caret);
    EXPECT_EQ(caret.columns, c.caret_columns);
    const ShownName shown = shown_name(c.name, TextStyle::utf8);
    EXPECT_EQ(shown.text, c.utf8);
    EXPECT_EQ(shown.columns, c.utf8_columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownNames,
    testing::Values(
        NameCase{"plain", "HELLO.BAS", "HELLO.BAS", 9, "HELLO.BAS", 9},
        NameCase{"clear_screen", "N\x1b[2JQ.APL", "N?[2JQ.APL", 10, "N?[2JQ.APL", 10},
        NameCase{"retitle", "A\x1b]0;x\aB.APL", "A?]0;x?B.APL", 12, "A?]0;x?B.APL", 12},
        NameCase{"tab_del_newline", "A\t\x7f\nB", "A???B", 5, "A???B", 5},
        NameCase{"c1_csi_byte",
                 "A\x9b"
                 "2J.APL",
                 "A?2J.APL", 8, "A?2J.APL", 8},
        NameCase{"c1_csi_encoded",
                 "A\xc2\x9b"
                 "2J.APL",
                 "A??2J.APL", 9, "A?2J.APL", 8},
        NameCase{"accents", "\xc3\xa9T\xc3\xa9.APL", "??T??.APL", 9, "\xc3\xa9T\xc3\xa9.APL", 7},
        NameCase{"wide", "\xe6\x97\xa5\xe6\x9c\xac.APL", "??????.APL", 10, "\xe6\x97\xa5\xe6\x9c\xac.APL", 8},
        NameCase{"combining", "e\xcc\x81.APL", "e??.APL", 7, "e\xcc\x81.APL", 5},
        NameCase{"invalid_bytes", "\xff\xfe.APL", "??.APL", 6, "??.APL", 6},
        NameCase{"overlong_slash", "\xc0\xaf.APL", "??.APL", 6, "??.APL", 6},
        NameCase{"broken_in_the_middle", "\xe6\x97X.APL", "??X.APL", 7, "??X.APL", 7},
        NameCase{"unfinished_at_the_end", "X.AP\xe6\x97", "X.AP??", 6, "X.AP?", 5},
        NameCase{"nul_in_a_typed_name", "A\0B"s, "A?B", 3, "A?B", 3},
        // Format characters: a name must not show as another one.
        NameCase{"right_to_left_override", "bidi\u202eSAB.txt.BAS", "bidi???SAB.txt.BAS", 18, "bidi?SAB.txt.BAS", 16},
        NameCase{"isolates", "A\u2066B\u2069.BAS", "A???B???.BAS", 12, "A?B?.BAS", 8},
        NameCase{"marks", "\u200eA\u200f\u061c.BAS", "???A?????.BAS", 13, "?A??.BAS", 8},
        NameCase{"zero_width_joiners", "A\u200bB\u200cC\u200dD.BAS", "A???B???C???D.BAS", 17, "A?B?C?D.BAS", 11},
        NameCase{"byte_order_mark", "\ufeffA.BAS", "???A.BAS", 8, "?A.BAS", 6},
        NameCase{"interlinear_annotation", "A\ufff9B\ufffb.BAS", "A???B???.BAS", 12, "A?B?.BAS", 8},
        NameCase{"tag_character", "A\U000e0041.BAS", "A????.BAS", 9, "A?.BAS", 6},
        // Default-ignorable and private-use characters show as nothing, or
        // as whatever a font puts there: a name could pass for another.
        NameCase{"hangul_filler", "A\u3164B.BAS", "A???B.BAS", 9, "A?B.BAS", 7},
        NameCase{"variation_selector", "A\ufe0f.BAS", "A???.BAS", 8, "A?.BAS", 6},
        NameCase{"combining_grapheme_joiner", "A\u034fB.BAS", "A??B.BAS", 8, "A?B.BAS", 7},
        NameCase{"private_use", "A\ue000.BAS", "A???.BAS", 8, "A?.BAS", 6},
        NameCase{"private_use_plane_16", "A\U0010fffd.BAS", "A????.BAS", 9, "A?.BAS", 6},
        // Conjoining vowels join the consonant before them, as combining marks do.
        NameCase{"conjoining_hangul", "\u1100\u1161.BAS", "??????.BAS", 10, "\u1100\u1161.BAS", 6}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FormatChars, EveryRangeAndItsNeighbours)
{
    for (const char32_t c :
         {0xADu,   0x600u,  0x605u,  0x61Cu,  0x180Eu, 0x200Bu,  0x200Fu,  0x202Au,  0x202Eu,  0x2060u, 0x2064u,
          0x2066u, 0x206Fu, 0xFEFFu, 0xFFF9u, 0xFFFBu, 0x13430u, 0x1343Fu, 0xE0001u, 0xE0020u, 0xE007Fu})
        EXPECT_TRUE(is_format_char(c)) << std::hex << static_cast<unsigned>(c);
    for (const char32_t c : {0x41u, 0xACu, 0xAEu, 0x61Bu, 0x200Au, 0x2010u, 0x2029u, 0x2065u, 0x2070u, 0xFEFEu, 0xFFFCu,
                             0xE0000u, 0xE0080u, 0x301u})
        EXPECT_FALSE(is_format_char(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(HiddenChars, TheIgnorableAndPrivateRangesAndTheirNeighbours)
{
    for (const char32_t c : {0x200Bu,  0x34Fu,   0x115Fu, 0x1160u, 0x17B4u,  0x17B5u,  0x180Bu,   0x180Fu,
                             0x2065u,  0x3164u,  0xFE00u, 0xFE0Fu, 0xFFA0u,  0xFFF0u,  0xFFF8u,   0xE0000u,
                             0xE0100u, 0xE0FFFu, 0xE000u, 0xF8FFu, 0xF0000u, 0xFFFFDu, 0x100000u, 0x10FFFDu})
        EXPECT_TRUE(is_hidden_char(c)) << std::hex << static_cast<unsigned>(c);
    for (const char32_t c : {0x41u, 0x34Eu, 0x350u, 0x115Eu, 0x1161u, 0x17B3u, 0x17B6u, 0x180Au, 0x3163u, 0x3165u,
                             0xFDFFu, 0xFE10u, 0xFF9Fu, 0xFFA1u, 0xFFFCu, 0xDFFFu, 0xF900u, 0xE1000u, 0xEFFFFu})
        EXPECT_FALSE(is_hidden_char(c)) << std::hex << static_cast<unsigned>(c);
}

// A message's own stream tells how it shows a name: a terminal in the
// character set of the locale now, a pipe as the bytes are.
TEST(ShownOn, TheStreamAndTheLocaleDecide)
{
    const std::string name = "A\x1b[2J\u202e\xc3\xa9.BAS";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* pipe_end = fdopen(ends[1], "w");
    ASSERT_NE(pipe_end, nullptr);
    {
        const locale_t c_locale = newlocale(LC_CTYPE_MASK, "C", locale_t{});
        ASSERT_NE(c_locale, locale_t{});
        const locale_t old = uselocale(c_locale);
        EXPECT_EQ(shown_on(terminal, name), "A?[2J?????.BAS");
        EXPECT_EQ(shown_on(pipe_end, name), name);
        uselocale(old);
        freelocale(c_locale);
    }
    {
        Utf8Locale utf8;
        if (utf8.ok()) {
            EXPECT_EQ(shown_on(terminal, name), "A?[2J?\xc3\xa9.BAS");
            EXPECT_EQ(shown_on(pipe_end, name), name);
        }
    }
    std::fclose(terminal);
    std::fclose(pipe_end);
    close(ends[0]);
    close(master);
}

struct FieldCase {
    const char* what;
    std::string name;
    TextStyle style;
    std::string field;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.what; }

class MenuField : public testing::TestWithParam<FieldCase> {};

TEST_P(MenuField, CountsTheColumnsShown)
{
    NEED_UTF8_LOCALE(utf8);
    const FieldCase& c = GetParam();
    EXPECT_EQ(padded_name(c.name, kNameField, c.style), c.field);
    if (c.style == TextStyle::raw) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "%-*s", kNameField, c.name.c_str());
        EXPECT_EQ(c.field, buf) << "raw output is what it always was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuField,
    testing::Values(
        FieldCase{"plain", "HELLO.BAS", TextStyle::utf8, "HELLO.BAS     "},
        FieldCase{"escape", "N\x1b[2JQ.APL", TextStyle::caret, "N?[2JQ.APL    "},
        FieldCase{"wide_counts_two", "\xe6\x97\xa5\xe6\x9c\xac.APL", TextStyle::utf8,
                  "\xe6\x97\xa5\xe6\x9c\xac.APL      "},
        FieldCase{"accent_counts_one", "\xc3\xa9T\xc3\xa9.APL", TextStyle::utf8, "\xc3\xa9T\xc3\xa9.APL       "},
        FieldCase{"raw_pads_by_bytes", "\xc3\xa9T\xc3\xa9.APL", TextStyle::raw, "\xc3\xa9T\xc3\xa9.APL     "},
        FieldCase{"raw_escape", "N\x1b[2JQ.APL", TextStyle::raw, "N\x1b[2JQ.APL    "},
        FieldCase{"exactly_fourteen", "ABCDEFGHIJ.APL", TextStyle::utf8, "ABCDEFGHIJ.APL"},
        FieldCase{"longer_shown_whole", "ABCDEFGHIJKLMNOP.APL", TextStyle::caret, "ABCDEFGHIJKLMNOP.APL"},
        FieldCase{"wide_longer_than_the_field", "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5.APL", TextStyle::utf8,
                  "\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5\xe6\x97\xa5.APL  "}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- where the program shows them ------------------------------------------------

TEST(ShownOnTheConsole, MenuColumnsStayAlignedAndNoEscapeIsPrinted)
{
    NEED_UTF8_LOCALE(utf8);
    auto sim = make_sim();
    sim->s.con.out_style = TextStyle::utf8;
    sim->s.menu.file_names[1] = "N\x1b[2JQ.APL";
    sim->s.menu.file_names[2] = "\xe6\x97\xa5\xe6\x9c\xac.APL";
    sim->s.menu.file_names[11] = "A.APL";
    print_menu(sim->s.menu, sim->out.file(), 12, sim->s.con.out_style);
    const std::string text = sim->out.text();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find(" 1: N?[2JQ.APL     11: A.APL          \n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 2: \xe6\x97\xa5\xe6\x9c\xac.APL       \n"), std::string::npos) << text;
}

TEST(ShownOnTheConsole, MessagesShowTheNameAsTheMenuDoes)
{
    TempDir dir;
    auto sim = make_sim();
    sim->s.con.out_style = TextStyle::caret;
    sim->keys.line("N\x1b[2JQ.APL");
    const ChosenFile chosen = choose_file(sim->s.con, sim->s.menu, sim->s.file_kind, false, 1);
    EXPECT_EQ(chosen.file, nullptr);
    EXPECT_EQ(sim->out.text(), "*** 'N?[2JQ.APL' can't be opened for read.\nEnter choice or new filename: ");
}

TEST(ShownOnTheConsole, IllegalVariableByteEscapedOnEveryStream)
{
    TempDir dir;
    for (const TextStyle style : {TextStyle::raw, TextStyle::caret}) {
        auto sim = make_sim();
        sim->s.con.err_style = style;
        TempDir::write("V.APL", "$\x1b");
        sim->s.loop.in_file = std::fopen("V.APL", "rb");
        ASSERT_NE(sim->s.loop.in_file, nullptr);
        sim->s.file_kind = KIND_APL;
        EXPECT_EQ(get_fchr(sim->s), 'E');
        std::fclose(sim->s.loop.in_file);
        EXPECT_EQ(sim->err.text(), "\n*** ERROR: $\\x1B: illegal variable index, $EE used.\n") << style_name(style);
    }
}

// The device gets the same character and timing whatever the echo shows.
TEST(ShownOnTheConsole, EchoStyleChangesNothingOnTheWire)
{
    for (const int ch : {0x1B, 0x9B, 0x7F, 0x0D, int{'a'}, 0x80}) {
        std::vector<KeyRecord> sent[3];
        std::string echo[3];
        const TextStyle styles[3] = {TextStyle::raw, TextStyle::caret, TextStyle::utf8};
        for (int i = 0; i < 3; ++i) {
            auto sim = make_sim();
            sim->ready();
            send_char(sim->s.port, sim->s.tx, sim->out.file(), true, KIND_APL, ch, styles[i]);
            sent[i] = sim->device().keys();
            echo[i] = sim->out.text();
        }
        for (int i = 1; i < 3; ++i) {
            ASSERT_EQ(sent[i].size(), 1u);
            EXPECT_EQ(sent[i][0].code, sent[0][0].code) << ch;
            EXPECT_EQ(sent[i][0].strobe, sent[0][0].strobe) << ch;
            EXPECT_EQ(sent[i][0].hold, sent[0][0].hold) << ch;
        }
        const int code = (ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch) & 0x7F;
        const auto shown = static_cast<std::uint8_t>(code == 0x0D ? '\n' : code);
        EXPECT_EQ(echo[0], std::string(1, static_cast<char>(shown))) << ch;
        EXPECT_EQ(echo[1], echo_text(shown, TextStyle::caret)) << ch;
        EXPECT_EQ(echo[2], echo_text(shown, TextStyle::utf8)) << ch;
    }
}

}  // namespace

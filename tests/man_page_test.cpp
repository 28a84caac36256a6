// SPDX-License-Identifier: GPL-2.0-or-later
// The manual page as the build makes it (docs/lpterm.1 with the project's
// version put in), and the version everywhere else it is written: the
// page's .TH line and the newest entry of debian/changelog say the CMake
// project's version. The page renders under groff with every warning on
// and none given, says no sentence twice, and no font-alternating macro
// runs two words together (`.RB x y z` prints "xyz").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell_run.h"
#include "temp_dir.h"

namespace {

const std::string kSourcePage = std::string(LPTERM_SOURCE_DIR) + "/docs/lpterm.1";

struct Output {
    int status = -1;
    std::string text;
};

Output run(const std::string& command)
{
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.text.append(buffer, n);
    out.status = pclose(pipe);
    return out;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(Version, IsTheProjectsInTheManPageAndTheChangelog)
{
    const std::string page = TempDir::read(LPTERM_MAN_PAGE);
    const std::size_t at = page.find("\n.TH ");
    ASSERT_NE(at, std::string::npos) << LPTERM_MAN_PAGE;
    const std::string th = first_line(page.substr(at + 1));
    EXPECT_NE(th.find("\"lpterm " LPTERM_VERSION "\""), std::string::npos) << th;

    const std::string changelog = first_line(TempDir::read(std::string(LPTERM_SOURCE_DIR) + "/debian/changelog"));
    EXPECT_EQ(changelog.rfind("lpterm (" LPTERM_VERSION ") ", 0), 0u)
        << "debian/changelog's newest entry: " << changelog;
}

// The page's source names no version of its own, which would age.
TEST(ManPage, SourceNamesNoVersion)
{
    const std::string source = TempDir::read(kSourcePage);
    ASSERT_FALSE(source.empty()) << kSourcePage;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(source, m, std::regex("lpterm [0-9]+\\.[0-9]+"))) << m.str();
    EXPECT_NE(source.find("\"lpterm @PROJECT_VERSION@\""), std::string::npos);
}

TEST(ManPage, RendersWithoutAWarning)
{
    if (!have_tool("groff"))
        GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
    const Output out = run("groff -ww -man -Tutf8 -z '" + std::string(LPTERM_MAN_PAGE) + "' 2>&1");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.text, "");
}

// The sentences of a text, each with its blanks made single.
std::vector<std::string> sentences_of(const std::string& text)
{
    std::vector<std::string> found;
    std::string words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words += (words.empty() ? "" : " ") + word;
        const char last = word.back();
        if (last == '.' || last == '!' || last == '?') {
            found.push_back(words);
            words.clear();
        }
    }
    if (!words.empty())
        found.push_back(words);
    return found;
}

std::size_t words_in(const std::string& sentence)
{
    std::istringstream in(sentence);
    std::size_t n = 0;
    for (std::string word; in >> word;)
        ++n;
    return n;
}

TEST(ManPage, SentencesSplitAtTheirEnds)
{
    EXPECT_EQ(sentences_of("One two.  Three\nfour! Five"),
              (std::vector<std::string>{"One two.", "Three four!", "Five"}));
}

// A sentence of five words or more (shorter ones such as "Long form only."
// are labels) stands once in the whole page.
TEST(ManPage, SaysNoSentenceTwice)
{
    if (!have_tool("groff"))
        GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
    // Unbroken lines, no hyphenation, no font escapes: the plain text.
    const Output out =
        run("groff -man -Tutf8 -rLL=10000n -rHY=0 -P-cbou '" + std::string(LPTERM_MAN_PAGE) + "' 2>/dev/null");
    ASSERT_EQ(out.status, 0);
    std::map<std::string, int> seen;
    for (const std::string& s : sentences_of(out.text))
        if (words_in(s) >= 5)
            ++seen[s];
    ASSERT_GT(seen.size(), 100u);
    for (const auto& [sentence, times] : seen)
        EXPECT_EQ(times, 1) << sentence;
}

// The arguments of a macro line, a quoted one as one.
std::vector<std::string> arguments_of(const std::string& line)
{
    std::vector<std::string> args;
    std::size_t at = line.find(' ');
    while (at != std::string::npos && at < line.size()) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            break;
        if (line[at] == '"') {
            const std::size_t end = line.find('"', at + 1);
            args.push_back(line.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end == std::string::npos ? end : end + 1;
        } else {
            const std::size_t end = line.find(' ', at);
            args.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end;
        }
    }
    return args;
}

// A word of running text; a placeholder such as the N of "ppdev N" is no word.
bool is_word(const std::string& arg) { return std::regex_match(arg, std::regex("[a-z][a-z']+[,.;:]?")); }

// The place of each pair of neighbouring words in a font-alternating macro
// (.BR, .RB, .BI, .IB, .IR, .RI), which prints its arguments without a blank
// between them.
std::vector<std::string> joined_words_in(const std::string& page)
{
    static const std::regex alternating("^\\.(BR|RB|BI|IB|IR|RI) .*");
    std::vector<std::string> found;
    std::istringstream in(page);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!std::regex_match(line, alternating))
            continue;
        const std::vector<std::string> args = arguments_of(line);
        for (std::size_t i = 1; i < args.size(); ++i)
            if (is_word(args[i - 1]) && is_word(args[i]))
                found.push_back(std::to_string(number) + ": " + args[i - 1] + args[i]);
    }
    return found;
}

TEST(ManPage, JoinedWordsAreFoundInAlternatingMacros)
{
    EXPECT_EQ(joined_words_in(".RB \\(dq \"a b.\" \\(dq), or the upload\n"
                              ".BR \\-\\-send ,\n.RB ( \"\\-\\-send=FILE\" ,\n.BI ppdev N\n.B plain words\n"),
              (std::vector<std::string>{"1: orthe", "1: theupload"}));
}

TEST(ManPage, AlternatingMacrosJoinNoWords)
{
    const std::string source = TempDir::read(kSourcePage);
    ASSERT_FALSE(source.empty()) << kSourcePage;
    EXPECT_EQ(joined_words_in(source), std::vector<std::string>{});
}

}  // namespace

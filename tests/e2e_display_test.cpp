// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile bytes from outside with lpterm-sim: a file name that would clear
// the screen, a file whose text would retitle the window, a typed Escape.
// On a terminal none of them reaches it raw, in a UTF-8 locale and in the C
// locale alike; to a pipe every byte arrives as it was.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "given_dly.h"
#include "pty_session.h"
#include "temp_dir.h"

namespace {

const std::string kF3 = "\x1bOR";
const std::string kClearingName = "N\x1b[2JQ.APL";
const std::string kRetitlingText = "A\x1b]0;x\aB";

bool in_key_mode(const termios& t) { return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO) && (t.c_lflag & ISIG); }
bool in_line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// LC_ALL for the programs this test starts, while it lives.
class LocaleForChildren {
public:
    explicit LocaleForChildren(const char* name)
    {
        if (const char* old = std::getenv("LC_ALL"))
            old_ = old;
        setenv("LC_ALL", name, 1);
    }
    ~LocaleForChildren()
    {
        if (old_)
            setenv("LC_ALL", old_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    LocaleForChildren(const LocaleForChildren&) = delete;
    LocaleForChildren& operator=(const LocaleForChildren&) = delete;

private:
    std::optional<std::string> old_;
};

bool locale_exists(const char* name)
{
    const locale_t loc = newlocale(LC_CTYPE_MASK, name, locale_t{});
    if (loc == locale_t{})
        return false;
    freelocale(loc);
    return true;
}

void put_hostile_files()
{
    TempDir::write(kClearingName, "1\n");
    TempDir::write("TITLE.BAS", kRetitlingText);
}

struct LocaleCase {
    const char* locale;
    const char* escape;  // how an Escape is echoed
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class OnATerminal : public testing::TestWithParam<LocaleCase> {};

TEST_P(OnATerminal, NoControlByteFromOutsideReachesIt)
{
    const LocaleCase& c = GetParam();
    if (!locale_exists(c.locale))
        GTEST_SKIP() << "no " << c.locale << " locale here";
    LocaleForChildren env(c.locale);
    TempDir dir;
    put_hostile_files();
    PtySession pty;
    const termios before = pty.settings();
    ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {kGivenDly}, dir.path()) && pty.wait_for(" for 1ms\r\n") &&
                pty.wait_settings(in_key_mode))
        << pty.error();
    const std::size_t start = pty.output().size();

    // The menu shows the name as ls would, in the same 14 columns.
    ASSERT_TRUE(pty.write(kF3) && pty.wait_for("Enter choice or new filename: ") && pty.wait_settings(in_line_mode))
        << pty.error();
    EXPECT_NE(pty.output().find(" 1: N?[2JQ.APL     \r\n"), std::string::npos) << pty.output();

    // The download's echo shows the Escape; the device gets it all the same.
    ASSERT_TRUE(pty.write("TITLE.BAS\r") && pty.wait_for("Download done.\r\n\r\n")) << pty.error();
    const std::string echoed = std::string("A") + c.escape + "]0;X\aB";
    EXPECT_NE(pty.output().find("\r\n" + echoed + "\r\nDownload done."), std::string::npos) << pty.output();

    // A typed Escape, alone: the Escape key.
    ASSERT_TRUE(pty.wait_settings(in_key_mode) && pty.write("\x1b") && pty.wait_for(c.escape)) << pty.error();

    EXPECT_EQ(pty.output().find('\x1b', start), std::string::npos) << pty.output().substr(start);
    ASSERT_TRUE(pty.write("\x03"));
    const int status = pty.wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << pty.error() << " status " << status;
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

// Names and arguments from the command line in the messages that come
// before the locale is taken (the port argument, the options) and after it
// (the image reader's).
TEST_P(OnATerminal, NamesInMessagesShowAsTheMenuShowsThem)
{
    const LocaleCase& c = GetParam();
    if (!locale_exists(c.locale))
        GTEST_SKIP() << "no " << c.locale << " locale here";
    LocaleForChildren env(c.locale);
    TempDir dir;
    const std::string name = "esc\x1b]0;PWNED\a\x1b[2J.APL";
    const std::string shown = "esc?]0;PWNED??[2J.APL";
    TempDir::write("bad" + name, ": 01\n");
    TempDir::write("UPLOAD.APL", "U $3$2 $5$4\n");
    struct Run {
        std::string arg;
        std::string message;
    };
    const Run runs[] = {
        {name, "*** Stubbornly refusing bogus argument '" + shown + "' as a lpt address."},
        {"--bogus\x1b[2J", "unknown option '--bogus?[2J'"},
        {"--verify=" + name, "*** '" + shown + "' can't be opened for read: No such file or directory."},
        {"--verify=bad" + name, "*** bad" + shown + ":1: data before any address line"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.message);
        PtySession pty;
        ASSERT_TRUE(pty.start(LPTERM_SIM_BINARY, {r.arg}, dir.path()) && pty.wait_for(r.message))
            << pty.error() << pty.output();
        EXPECT_NE(pty.wait_exit(), -1);
        EXPECT_EQ(pty.output().find('\x1b'), std::string::npos) << pty.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, OnATerminal, testing::Values(LocaleCase{"C.UTF-8", "\u2190"}, LocaleCase{"C", "^["}),
                         [](const auto& info) { return std::string(info.param.locale[1] == '.' ? "utf8" : "c"); });

// Scripts and tests read the output of a pipe: the bytes stay exactly as
// they are, also in a UTF-8 locale.
TEST(ToAPipe, BytesFromOutsideArriveUnchanged)
{
    LocaleForChildren env("C.UTF-8");
    TempDir dir;
    put_hostile_files();
    TempDir::write("keys", kF3 + "TITLE.BAS\n");  // a key after it would end the download
    const std::string command =
        "cd '" + dir.path() + "' && '" + LPTERM_SIM_BINARY + "' " + kGivenDly + " < keys | cat > out";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string out = TempDir::read("out");
    EXPECT_NE(out.find(" 1: " + kClearingName + "     \n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nA\x1b]0;X\aB\nDownload done.\n\n"), std::string::npos) << out;
}

}  // namespace

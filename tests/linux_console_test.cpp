// SPDX-License-Identifier: GPL-2.0-or-later
// The Linux console on a pseudo-terminal of the test's own and on a pipe.
#include "platform/linux_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/captured_stream.h"
#include "platform/terminal_guard.h"

namespace {

constexpr int kTimeoutMs = 10000;  // bounds a hang only

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kTimeoutMs) == 1;
}

termios settings(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

bool canonical(int fd) { return (settings(fd).c_lflag & ICANON) != 0; }

// Types `bytes` into the terminal after kTimeoutMs unless it goes first: a
// read that would wait for ever ends, and the test fails instead of hanging.
class Rescue {
public:
    Rescue(int master, std::string bytes)
        : thread_([this, master, bytes] {
              std::unique_lock lock(mutex_);
              if (!gone_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), [this] { return done_; })) {
                  EXPECT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
              }
          })
    {}
    ~Rescue()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        gone_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable gone_;
    bool done_ = false;
    std::thread thread_;
};

class OnTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        echo_seen_.clear();
        original_ = settings(slave_);
        guard_ = std::make_unique<TerminalGuard>(slave_, false);
        con_ = std::make_unique<LinuxConsole>(*guard_, echo_.file());
    }
    void TearDown() override
    {
        con_.reset();
        guard_.reset();
        close(slave_);
        close(master_);
    }

    // Bytes as the terminal sends them, there to be read before going on.
    void type(std::string_view bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(readable(slave_));
    }

    // Types bytes once the console reads a line (from another thread, since
    // the line is read with the terminal in canonical mode) and has shown
    // the first `shown` bytes of it, the keys it had taken in before: typed
    // earlier, the bytes would be taken in with those keys and shown again.
    std::thread type_into_line(std::string bytes, std::size_t shown = 0)
    {
        return std::thread([this, bytes, shown] {
            for (int i = 0; i < kTimeoutMs && !(canonical(slave_) && shown_so_far() >= shown); ++i)
                usleep(1000);
            ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        });
    }

    // How much the console has shown, read beside it (another thread writes).
    std::size_t shown_so_far()
    {
        struct stat st {};
        return fstat(fileno(echo_.file()), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    }

    // Lines typed in the moment after the console's switch to lines and
    // before it looks at what came: the terminal has taken them as lines
    // (and echoed them) when the line is read.
    void type_just_after_the_switch(std::string_view lines)
    {
        ASSERT_TRUE(guard_->set_mode(TermMode::Lines));
        type(lines);
    }

    // Waits until the terminal has echoed `typed`, which it does once it has
    // taken every byte of it in (the console may have read them already).
    void echoed(std::string_view typed)
    {
        std::string expected;
        for (const char c : typed)
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        while (echo_seen_.find(expected) == std::string::npos) {
            ASSERT_TRUE(readable(master_)) << "echo so far: " << testing::PrintToString(echo_seen_);
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            ASSERT_GT(n, 0);
            echo_seen_.append(buf, static_cast<std::size_t>(n));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    termios original_{};
    CapturedStream echo_;
    std::unique_ptr<TerminalGuard> guard_;
    std::unique_ptr<LinuxConsole> con_;
    std::string echo_seen_;  // what the terminal echoed so far
};

TEST_F(OnTerminal, KeyModeWhileRunningSavedSettingsAfter)
{
    const termios keys = settings(slave_);
    EXPECT_FALSE(keys.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(keys.c_lflag & ISIG);
    EXPECT_TRUE(keys.c_oflag & OPOST);
    EXPECT_TRUE(keys.c_oflag & ONLCR);
    con_.reset();
    guard_.reset();
    const termios after = settings(slave_);
    EXPECT_EQ(after.c_lflag, original_.c_lflag);
    EXPECT_EQ(after.c_iflag, original_.c_iflag);
}

// Started from a terminal with the signal keys off (stty -isig): Ctrl-C
// must still end the program while keys are read.
TEST(FromATerminalWithoutSignalKeys, KeyModeTurnsThemOnAndGivesTheSettingsBack)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios start = settings(slave);
    start.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &start), 0);
    {
        CapturedStream echo;
        TerminalGuard guard(slave, false);
        LinuxConsole con(guard, echo.file());
        EXPECT_TRUE(settings(slave).c_lflag & ISIG);
    }
    EXPECT_EQ(settings(slave).c_lflag, start.c_lflag);
    close(slave);
    close(master);
}

TEST_F(OnTerminal, KeysSplitAndJoinedAcrossReads)
{
    type("a\r\x7f\x1b[");
    EXPECT_EQ(con_->read_key(), 'a');
    EXPECT_EQ(con_->read_key(), 0x0D);
    EXPECT_EQ(con_->read_key(), 0x08);
    EXPECT_TRUE(con_->key_waiting());  // the start of a sequence
    type("A");
    EXPECT_EQ(con_->read_key(), 0);
    EXPECT_EQ(con_->read_key(), 0x48);
    type("\x1b");
    EXPECT_EQ(con_->read_key(), 0x1B);  // after the short wait
}

TEST_F(OnTerminal, KeyWaitingConsumesNothing)
{
    EXPECT_FALSE(con_->key_waiting());
    type("x");
    EXPECT_TRUE(con_->key_waiting());
    EXPECT_TRUE(con_->key_waiting());
    EXPECT_EQ(con_->read_key(), 'x');
    EXPECT_FALSE(con_->key_waiting());
}

TEST_F(OnTerminal, KeyLeftWaitingBeginsTheLine)
{
    type("ab");
    ASSERT_TRUE(con_->key_waiting());
    std::thread typist = type_into_line("cd\x7f"
                                        "e\n",
                                        2);  // the terminal erases the d
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
    typist.join();
    EXPECT_EQ(line, "abce\n");
    EXPECT_EQ(echo_.text(), "ab");  // the rest the terminal echoed itself
    EXPECT_FALSE(canonical(slave_));
}

TEST_F(OnTerminal, EnterTypedAheadEndsTheLine)
{
    type("12\x7f"
         "3\r"
         "after");
    ASSERT_TRUE(con_->key_waiting());
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 2, Typeahead::Discard));
    EXPECT_EQ(line, "13");
    EXPECT_EQ(echo_.text(), "13\n");
    EXPECT_FALSE(con_->key_waiting());  // typed ahead: dropped with the answer
}

TEST_F(OnTerminal, AnswerTypedJustBeforeTheLineIsRead)
{
    type("name\r"
         "after");  // arrived in key mode, not yet taken in
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Discard));
    EXPECT_EQ(line, "name\n");
    EXPECT_EQ(echo_.text(), "name\n");
    EXPECT_FALSE(con_->key_waiting());
}

// Two answers typed at once, in key mode or into the first line: the second
// waits for its own question, and the keys after it for the keyboard.
TEST_F(OnTerminal, AnswersTypedAtOnceInKeyModeWaitForTheirQuestions)
{
    type("20045\r"
         "2033\r"
         "k");
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 4, Typeahead::Keep));
    EXPECT_EQ(line, "2004");           // the rest of the line goes
    ASSERT_TRUE(con_->key_waiting());  // else the next read would wait for the user
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
    EXPECT_EQ(line, "2033\n");
    EXPECT_EQ(echo_.text(), "20045\n2033\n");
    EXPECT_FALSE(canonical(slave_));
    ASSERT_TRUE(con_->key_waiting());
    EXPECT_EQ(con_->read_key(), 'k');
}

// The same typed into the line, whether the console is waiting for it or
// has not looked yet: the terminal has taken the rest in when the first
// answer is read, but the console may have taken it from there.
TEST_F(OnTerminal, AnswersTypedAtOnceIntoTheLineWaitForTheirQuestions)
{
    const std::string typed = "2004\n"
                              "2033\n"
                              "k\n";
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "typed into the waiting read" : "typed before the console looks");
        TearDown();  // a fresh terminal for each
        SetUp();
        std::thread typist;
        if (waiting)
            typist = type_into_line(typed);
        else
            type_just_after_the_switch(typed);
        std::string line;
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
        if (typist.joinable())
            typist.join();
        EXPECT_EQ(line, "2004\n");
        echoed(typed);
        ASSERT_TRUE(con_->key_waiting());
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
        EXPECT_EQ(line, "2033\n");
        ASSERT_TRUE(con_->key_waiting());
        EXPECT_EQ(con_->read_key(), 'k');
    }
}

TEST_F(OnTerminal, DiscardDropsEverythingTypedAhead)
{
    type("zz");
    ASSERT_TRUE(con_->key_waiting());
    type("yy");
    con_->discard_typeahead();
    EXPECT_FALSE(con_->key_waiting());
}

// Whether it comes into the waiting read or before the console looks.
TEST_F(OnTerminal, CtrlDEndsOnlyThatLine)
{
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "typed into the waiting read" : "typed before the console looks");
        TearDown();
        SetUp();
        std::thread typist;
        if (waiting)
            typist = type_into_line("\x04");
        else
            type_just_after_the_switch("\x04");
        std::string line;
        {
            Rescue rescue(master_, "\n");
            EXPECT_FALSE(con_->read_line(line, 14, Typeahead::Keep));
        }
        if (typist.joinable())
            typist.join();
        type("k");
        EXPECT_EQ(con_->read_key(), 'k');
    }
}

class OnPipe : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds_), 0);
        guard_ = std::make_unique<TerminalGuard>(fds_[0]);
        con_ = std::make_unique<LinuxConsole>(*guard_, echo_.file());
    }
    void TearDown() override
    {
        con_.reset();
        guard_.reset();
        close(fds_[0]);
        end_input();
    }
    void send(std::string_view bytes)
    {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void end_input()
    {
        if (fds_[1] >= 0)
            close(fds_[1]);
        fds_[1] = -1;
    }

    int fds_[2] = {-1, -1};
    CapturedStream echo_;
    std::unique_ptr<TerminalGuard> guard_;
    std::unique_ptr<LinuxConsole> con_;
};

TEST_F(OnPipe, KeysAndLinesFromTheSameBytes)
{
    EXPECT_FALSE(guard_->is_tty());
    EXPECT_FALSE(con_->key_waiting());  // nothing yet, and no waiting for it
    send("k\x1b[Bline one\nline two\n\x1b[");
    end_input();
    EXPECT_FALSE(con_->key_waiting());  // typed ahead, not pressed during a transfer
    EXPECT_EQ(con_->read_key(), 'k');
    EXPECT_EQ(con_->read_key(), 0);
    EXPECT_EQ(con_->read_key(), 0x50);
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 4, Typeahead::Discard));
    EXPECT_EQ(line, "line");  // the rest of that line is dropped, and nothing more
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
    EXPECT_EQ(line, "line two\n");
    EXPECT_EQ(con_->read_key(), kKeyEnd);  // the unfinished sequence is dropped
    EXPECT_FALSE(con_->read_line(line, 14, Typeahead::Discard));
    EXPECT_EQ(echo_.text(), "");
}

// Each line ends at CR, LF or CR LF, whether a line or a key comes next.
TEST_F(OnPipe, LinesEndAtCrLfOrCrLf)
{
    for (const char* end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::Message() << "line end " << testing::PrintToString(std::string(end)));
        TearDown();  // a fresh pipe for each
        SetUp();
        const std::string e = end;
        send("2004" + e + "toolongname.apl" + e + e + "k" + e + "last" + e);
        end_input();
        std::string line;
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Discard));
        EXPECT_EQ(line, "2004\n");
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Discard));
        EXPECT_EQ(line, "toolongname.ap");  // the rest of the line goes, up to its end
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
        EXPECT_EQ(line, "\n");  // an empty line is one line, whatever its end
        EXPECT_EQ(con_->read_key(), 'k');
        EXPECT_EQ(con_->read_key(), 0x0D);  // keys are unchanged: the end is one Enter
        if (e == "\r\n") {
            EXPECT_EQ(con_->read_key(), 0x0D);
        }
        EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
        EXPECT_EQ(line, "last\n");
        EXPECT_EQ(con_->read_key(), kKeyEnd);  // the LF of a CR LF is not a key
    }
}

TEST_F(OnPipe, TheLfOfACrLfSplitAcrossWritesIsStillPartOfIt)
{
    send("2004\r");
    std::string line;
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
    EXPECT_EQ(line, "2004\n");
    send("\n2033\r\n");
    EXPECT_TRUE(con_->read_line(line, 14, Typeahead::Keep));
    EXPECT_EQ(line, "2033\n");
    send("\nq");
    end_input();
    EXPECT_EQ(con_->read_key(), 0x0D);  // a LF that follows a line's LF is a key
    EXPECT_EQ(con_->read_key(), 'q');
}

TEST_F(OnPipe, EndOfInputIsNoKey)
{
    send("q");
    end_input();
    EXPECT_FALSE(con_->key_waiting());
    EXPECT_EQ(con_->read_key(), 'q');
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(con_->key_waiting());
    EXPECT_EQ(con_->read_key(), kKeyEnd);
    EXPECT_EQ(con_->read_key(), kKeyEnd);
}

}  // namespace

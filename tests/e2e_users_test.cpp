// SPDX-License-Identifier: GPL-2.0-or-later
// Two users of one machine through the real binary: alice runs lpterm-sim,
// bob (nobody) has planted links, folders and names where she works. What
// bob planted is refused with his name and status 4, and nothing behind it
// is read or written; what is alice's own, or root's, works. Root makes the
// planted names with the owners they would have (a hard link to alice's
// file is made by root, which the kernel's protected_hardlinks does not
// stop, as it would not stop bob where it is 0); lpterm never lets the
// kernel follow a link for it, so its protected_symlinks changes nothing.
// Root only.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "given_dly.h"
#include "platform/user_name.h"
#include "refusal_text.h"
#include "shell_run.h"
#include "temp_dir.h"

namespace {

constexpr uid_t kAlice = 64000;
constexpr uid_t kBob = 65534;

// lpterm-sim started by `uid` in `cwd` (standard input /dev/null), its
// output in `logs`/out and `logs`/err.
pid_t start_as(uid_t uid, const std::string& cwd, const std::vector<std::string>& args, const std::string& logs)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((logs + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((logs + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0 ||
        chdir(cwd.c_str()) != 0)
        _exit(99);
    std::vector<char*> argv{const_cast<char*>(LPTERM_SIM_BINARY), const_cast<char*>(kGivenDly)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LPTERM_SIM_BINARY, argv.data());
    _exit(98);
}

Outcome finish(pid_t pid, const std::string& logs)
{
    int w = 0;
    waitpid(pid, &w, 0);
    return Outcome{WIFEXITED(w) ? WEXITSTATUS(w) : -1, TempDir::read(logs + "/out"), TempDir::read(logs + "/err")};
}

// What `uid` may do to a name, in a child that has become that user: 0, or the errno.
template <typename Step>
int as_user(uid_t uid, Step step)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(99);
        _exit(step() >= 0 ? 0 : errno);
    }
    int w = 0;
    waitpid(pid, &w, 0);
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

void own(const std::string& path, uid_t uid) { ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path; }

const std::string kSecret = "2000\n: 5E C2 E7\n";
const std::string kVictim = "victim's own contents\n";

// top/alice (alice's, 0755): her files; top/tmp (root's, 1777) as /tmp;
// top/tmp/proj, bob's folder there; top/logs for the outputs.
class TwoUsers : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "a second user needs root";
        ASSERT_EQ(chmod(".", 0755), 0);
        ASSERT_EQ(mkdir("logs", 0755), 0);
        ASSERT_EQ(mkdir("alice", 0755), 0);
        own("alice", kAlice);
        TempDir::write("alice/victim.APL", kVictim, 0644);
        TempDir::write("alice/secret.APL", kSecret, 0600);
        TempDir::write("alice/mine.APL", "2004\n: 01 02\n", 0644);
        TempDir::write("alice/UPLOAD.APL", "U $3$2 $5$4\n", 0644);
        for (const char* f : {"alice/victim.APL", "alice/secret.APL", "alice/mine.APL", "alice/UPLOAD.APL"})
            own(f, kAlice);
        ASSERT_EQ(mkdir("tmp", 01777), 0);
        ASSERT_EQ(chmod("tmp", 01777), 0);
        ASSERT_EQ(mkdir("tmp/proj", 0755), 0);
        own("tmp/proj", kBob);
    }

    // bob's link at `path` to `target`.
    static void bobs_link(const std::string& target, const std::string& path)
    {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        own(path, kBob);
    }

    Outcome alice(const std::string& cwd, const std::vector<std::string>& args)
    {
        return finish(start_as(kAlice, dir.file(cwd), args, dir.file("logs")), dir.file("logs"));
    }
};

const std::string kBobsLink = refusal_text(Planted::Link, kBob);
const std::string kLinkedFile = refusal_text(Planted::HardLink, kAlice);

// Bob's folder in a shared folder, and his link there to alice's file: her
// save is refused and her file stays as it was.
TEST_F(TwoUsers, ASaveThroughALinkInAnotherUsersFolderIsRefused)
{
    bobs_link("../../alice/victim.APL", "tmp/proj/out.APL");
    const Outcome r = alice("alice", {"-q", "--upload=2004:2005:../tmp/proj/out.APL"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(r.err, "*** '../tmp/proj/out.APL' can't be opened for write: " + kBobsLink + ".\n");
    EXPECT_EQ(TempDir::read("alice/victim.APL"), kVictim);
}

// Bob's UPLOAD.APL in his folder, a link to alice's secret: nothing of it
// is typed, and her save is not begun.
TEST_F(TwoUsers, AnUploadScriptLinkedInAnotherUsersFolderIsRefused)
{
    bobs_link("../../alice/secret.APL", "tmp/proj/UPLOAD.APL");
    const Outcome r = alice("tmp/proj", {"--upload=2004:2005:../../alice/got.APL"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(r.err, "No upload possible without 'UPLOAD.APL' (a link of user " + user_name(kBob) +
                         " in a shared folder leads to it)\nAnother user may have put it there. Use a script of "
                         "your own, in a folder of your own (--upload-script=FILE).\n");
    EXPECT_EQ(r.out.find("5E C2"), std::string::npos) << r.out;  // the echo of what was typed
    EXPECT_FALSE(TempDir::exists("alice/got.APL"));
}

// A second hard link of alice's own file, as UPLOAD.APL in a shared folder,
// is not typed; a save to it is refused too.
TEST_F(TwoUsers, AHardLinkOfTheUsersFileInASharedFolderIsRefused)
{
    ASSERT_EQ(link("alice/secret.APL", "tmp/UPLOAD.APL"), 0);
    const Outcome r = alice("tmp", {"--upload=2004:2005:../alice/got.APL"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("No upload possible without 'UPLOAD.APL' (it has another hard link, in a shared folder)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("5E C2"), std::string::npos) << r.out;
    const Outcome save = alice("tmp", {"-q", "--upload-script=../alice/UPLOAD.APL", "--upload=2004:2005:UPLOAD.APL"});
    EXPECT_EQ(save.status, 4);
    EXPECT_EQ(save.err, "*** 'UPLOAD.APL' can't be opened for write: " + kLinkedFile + ".\n");
    EXPECT_EQ(TempDir::read("alice/secret.APL"), kSecret);
}

// The files alice names: bob's links in the shared folder are followed by
// none of them (nor is a second hard link there), while bob's own file,
// and alice's own link there, may be read.
struct NamedCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error holds
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

class NamedByTheUser : public TwoUsers, public testing::WithParamInterface<NamedCase> {};

TEST_P(NamedByTheUser, ReadThroughNoOtherUsersLink)
{
    bobs_link("../alice/secret.APL", "tmp/link.APL");
    bobs_link("/dev/urandom", "tmp/proj/rand.APL");
    ASSERT_EQ(link("alice/secret.APL", "tmp/hard.APL"), 0);
    TempDir::write("tmp/bobs.APL", "2004\n: 0B 0B\n", 0644);
    own("tmp/bobs.APL", kBob);
    ASSERT_EQ(symlink("../alice/mine.APL", "tmp/alices.APL"), 0);
    own("tmp/alices.APL", kAlice);
    const Outcome r = alice("alice", GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
    if (GetParam().status != 0) {
        EXPECT_EQ(r.out.find("5E C2"), std::string::npos) << r.out;
    }
    EXPECT_EQ(TempDir::read("alice/secret.APL"), kSecret);
}

const std::string kCantRead = "can't be opened for read: ";

INSTANTIATE_TEST_SUITE_P(
    Reads, NamedByTheUser,
    testing::Values(NamedCase{"SendThroughALink", {"--send=../tmp/link.APL"}, 4, kCantRead + kBobsLink},
                    NamedCase{"LoadThroughALink", {"--load=../tmp/link.APL"}, 4, kCantRead + kBobsLink},
                    NamedCase{"VerifyThroughALink", {"--verify=../tmp/link.APL"}, 4, kCantRead + kBobsLink},
                    NamedCase{"SendALinkToRandomBytes", {"--send=../tmp/proj/rand.APL"}, 4, kCantRead + kBobsLink},
                    NamedCase{"SendAHardLink", {"--send=../tmp/hard.APL"}, 4, kCantRead + kLinkedFile},
                    NamedCase{"SendAnotherUsersOwnFile", {"-q", "--send=../tmp/bobs.APL"}, 0, ""},
                    NamedCase{"SendTheUsersOwnLink", {"-q", "--send=../tmp/alices.APL"}, 0, ""},
                    NamedCase{"SaveThroughTheUsersOwnLink", {"-q", "--upload=2004:2005:../tmp/alices.APL"}, 0, ""}),
    [](const testing::TestParamInfo<NamedCase>& i) { return std::string(i.param.name); });

// A new name in a shared folder is alice's from the start of the upload:
// bob can neither take it nor remove it while the block comes, and the
// block is saved there. A failed upload takes the name away again.
TEST_F(TwoUsers, ANewNameInASharedFolderIsReservedForTheTransfer)
{
    ASSERT_EQ(mkfifo("alice/script", 0644), 0);
    own("alice/script", kAlice);
    const auto run = [&](const std::string& name, const std::string& script) {
        const pid_t pid = start_as(kAlice, dir.file("alice"),
                                   {"-q", "--upload-script=script", "--upload=2004:2005:../tmp/" + name},
                                   dir.file("logs"));
        // The upload waits for its script's writer, with the name reserved.
        for (int i = 0; i < 1000 && !TempDir::exists("tmp/" + name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        struct stat st {};
        EXPECT_EQ(lstat(("tmp/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kAlice);
        EXPECT_EQ(st.st_size, 0);
        const std::string taken = dir.file("tmp/" + name);
        EXPECT_EQ(as_user(kBob, [&] { return open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644); }), EEXIST);
        EXPECT_EQ(as_user(kBob, [&] { return unlink(taken.c_str()); }), EPERM);
        EXPECT_EQ(as_user(kBob, [&] { return symlink("/dev/null", taken.c_str()); }), EEXIST);
        const int fd = open("alice/script", O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
        close(fd);
        return finish(pid, dir.file("logs"));
    };
    const Outcome r = run("new.APL", "U $3$2 $5$4\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(TempDir::read("tmp/new.APL"), "2004\n: 24 25\n");
    const Outcome failed = run("none.APL", "X\n");  // the device does not answer
    EXPECT_EQ(failed.status, 3) << failed.out << failed.err;
    EXPECT_FALSE(TempDir::exists("tmp/none.APL"));
}

}  // namespace

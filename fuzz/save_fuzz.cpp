// SPDX-License-Identifier: GPL-2.0-or-later
// Saves completed over every kind of name, with the save's system calls
// failing: the upload's last step (save_image) after the dialog has begun
// the save.
//
// Input: byte 0 what the name is (mod 8: a new name, a file, a file with a
// second hard link, a link to a file in a subfolder, a folder, a link that
// leads nowhere, a read-only file, a file whose owner cannot be given),
// byte 1 its mode, byte 2 the extension (bit 0: APL or BIN) and the folder
// (bit 1: sticky and everyone may write it, as /tmp; bit 3: it belongs to
// another user; bit 2: the name - the file or the link - belongs to that
// user too, where either bit makes the folder shared; other owners are
// shown through the save calls), byte 3 the call that
// fails (mod 10, 0 none), byte 4 at which use of it, byte 5 the error, byte 6
// the most one write takes (0: all), bytes 7-8 the first address, bytes
// 9-10 the length of the range; the rest is the old file, then the block.
//
// Properties:
//  - a folder, a link that leads nowhere and a read-only file are refused,
//    and nothing changes;
//  - in a shared folder (another user's, or one others may write), a name
//    of another user (the folder's owner too) and a file with another hard
//    link are refused with their reason, and nothing changes;
//  - "Done." is shown exactly when the save succeeded, and it succeeds
//    whenever no call failed for good (an interrupted or short write is
//    taken up again, a reservation the file system cannot make is skipped);
//  - afterwards the file holds the whole new image or, after a failure, its
//    old contents; written in place (other links, an owner that cannot be
//    given) a failure past the reservation (or the growth to the new
//    length) may leave the first part of the image over the old contents,
//    at their length, never anything else;
//  - the file keeps its mode (less set-ID bits, on root's file) and links,
//    the link stays a link, other links see the same contents;
//  - no temporary file remains.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "files/image_writer.h"
#include "fuzz_support.h"
#include "platform/sim/faulty_save_calls.h"
#include "terminal/upload.h"
#include "terminal/upload_save.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeader = 11;
const char* const kCalls[] = {"",          "fchown", "reserve", "grow", "write",
                              "ftruncate", "fsync",  "close",   "link", "rename"};
constexpr int kErrors[] = {EIO, ENOSPC, EPERM, EINTR, EOPNOTSUPP, EXDEV, EDQUOT, EFBIG};

enum class Name { New, File, HardLinked, Link, Folder, Dangling, ReadOnly, OwnerRefused, Count };

std::string scratch;

std::string read(const std::string& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

void write(const std::string& path, const std::string& text, mode_t mode)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    fuzz::check(f != nullptr, "cannot make a file of the case");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

// Every name in the case's folder and its subfolder.
std::set<std::string> listing(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir));
    return names;
}

// The case's folder, emptied: the name, and where a link leads (sub/).
struct Case {
    Name what;
    std::string name;
    std::string file;  // what holds the contents: the name, or where the link leads
    std::string old;
    mode_t mode;
    bool shared = false;         // the case's folder is sticky and everyone may write it
    bool others_name = false;    // the name belongs to another user
    bool others_folder = false;  // the folder belongs to another user
};

constexpr uid_t kOther = 4343;  // another user, as the save calls show it

// Shows the case's folder and name with their owners.
void show_owners(const Case& c, FaultyCalls& calls)
{
    struct stat st {};
    if (c.others_folder && stat((scratch + "/case").c_str(), &st) == 0)
        calls.owners[st.st_ino] = kOther;
    if (c.others_name && lstat(c.name.c_str(), &st) == 0)
        calls.owners[st.st_ino] = kOther;
}

// A shared folder refuses the name before anything else is looked at.
bool refused_there(const Case& c)
{
    if (!(c.shared || c.others_folder) || c.what == Name::New || c.what == Name::Folder)
        return false;
    return c.what == Name::HardLinked || c.others_name;
}

Case make_case(Name what, mode_t mode, bool apl, const std::string& old)
{
    const std::string dir = scratch + "/case";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir + "/sub");
    Case c{what, dir + (apl ? "/W.APL" : "/W.BIN"), "", old, mode};
    c.file = c.name;
    switch (what) {
    case Name::New: c.file.clear(); break;
    case Name::File:
    case Name::OwnerRefused: write(c.name, old, mode); break;
    case Name::HardLinked:
        write(c.name, old, mode);
        link(c.name.c_str(), (dir + "/sub/OTHER").c_str());
        break;
    case Name::Link:
        c.file = dir + "/sub/TARGET";
        write(c.file, old, mode);
        symlink("sub/TARGET", c.name.c_str());
        break;
    case Name::Folder: mkdir(c.name.c_str(), 0755); break;
    case Name::Dangling: symlink("sub/NOWHERE", c.name.c_str()); break;
    case Name::ReadOnly: write(c.name, old, 0444); break;
    case Name::Count: break;
    }
    return c;
}

std::string expected_image(fuzz::FuzzSim& sim)
{
    fuzz::MemStream image;
    write_image_as(sim.s.upload.range_from, sim.s.upload.range_to, image.file(), saved_format(sim.s.file_kind),
                   sim.s.rx);
    return image.text();
}

// The file written in place and cut short: the image's first part over the
// old contents.
bool image_over_old(const std::string& now, const std::string& image, const std::string& old)
{
    std::size_t k = 0;
    while (k < now.size() && k < image.size() && now[k] == image[k])
        ++k;
    return now == image || now.substr(k) == old.substr(std::min(k, old.size()));
}

void check_refused(const Case& c, const std::set<std::string>& before, bool opened)
{
    fuzz::check(!opened, "a folder, a dangling link, a read-only file or a planted name was opened for a save");
    if (c.what == Name::File || c.what == Name::HardLinked || c.what == Name::Link || c.what == Name::OwnerRefused)
        fuzz::check(read(c.file) == c.old, "a refused save changed the file");
    fuzz::check(listing(scratch + "/case") == before, "a refused save changed the folder");
    if (c.what == Name::ReadOnly)
        fuzz::check(read(c.name) == c.old, "a refused save changed the file");
}

void check_saved(const Case& c, const std::string& out, const std::string& image, bool in_place,
                 const FaultyCalls& calls)
{
    const bool done = out == "Creating file ...\nDone.\n\n\n";
    fuzz::check(done || out == "Creating file ...\n*** got an error status when closing file.\n\n\n",
                "another text than the save's", [&] { return out; });
    const bool must_succeed = !calls.failed || (calls.fail == "write" && calls.error == EINTR) ||
                              calls.fail == "fchown" ||
                              ((calls.fail == "reserve" || calls.fail == "grow") && calls.error == EOPNOTSUPP);
    fuzz::check(done || !must_succeed, "a save failed although nothing failed for good");
    const std::string now = c.file.empty() ? read(c.name) : read(c.file);
    if (done)
        fuzz::check(now == image, "\"Done.\", but the file is not the image");
    else if (c.file.empty())
        fuzz::check(access(c.name.c_str(), F_OK) != 0, "a failed save of a new name left a file");
    else if (!in_place || calls.fail == "reserve" || calls.fail == "grow" || calls.fail == "seek")
        fuzz::check(now == c.old, "a failed save changed the file");
    else
        fuzz::check(image_over_old(now, image, c.old), "a failed save in place left another mix");
    fuzz::check(in_place == (c.what == Name::HardLinked || (calls.failed && calls.fail == "fchown")),
                "written in place without a reason, or renamed over a linked file");
    if (c.file.empty())
        return;
    struct stat st {};
    fuzz::check(stat(c.file.c_str(), &st) == 0, "the saved file is gone");
    // Root's file loses its set-ID bits once it is saved, or begins to be in place.
    const mode_t cleared = st.st_uid == 0 || st.st_gid == 0 ? c.mode & ~(S_ISUID | S_ISGID) : c.mode;
    const mode_t now_mode = st.st_mode & 07777;
    fuzz::check(now_mode == (done ? cleared : c.mode) || (!done && in_place && now_mode == cleared),
                "the file's mode changed");
    fuzz::check(st.st_nlink == (c.what == Name::HardLinked ? 2u : 1u), "the file's links changed");
    if (c.what == Name::HardLinked)
        fuzz::check(read(scratch + "/case/sub/OTHER") == now, "the other link holds something else");
    struct stat lst {};
    if (c.what == Name::Link)
        fuzz::check(lstat(c.name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode), "the link is no longer a link");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = fuzz::enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    const auto what = static_cast<Name>(data[0] % static_cast<int>(Name::Count));
    const mode_t mode = 0600 | (data[1] & 0177) | (data[1] & 0x80 ? S_ISUID | S_ISGID : 0);
    const bool apl = data[2] & 1;
    const bool shared = data[2] & 2;
    FaultyCalls calls;
    calls.fail = kCalls[data[3] % std::size(kCalls)];
    calls.at = 1 + data[4] % 4;
    calls.error = kErrors[data[5] % 8];
    calls.chunk = data[6];
    if (what == Name::OwnerRefused) {
        calls.fail = "fchown";
        calls.at = 1;
        calls.error = EPERM;
    }
    const std::uint16_t from = static_cast<std::uint16_t>(data[7] | data[8] << 8);
    const std::size_t length = 1 + (data[9] | data[10] << 8) % std::min<std::size_t>(4096, 0x10000 - from);
    const std::string rest(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    const std::string old = rest.substr(0, rest.size() / 2);
    const std::string block = rest.substr(rest.size() / 2);

    auto sim = fuzz::make_sim();
    sim->s.upload.range_from = from;
    sim->s.upload.range_to = static_cast<std::uint16_t>(from + length - 1);
    for (std::size_t i = 0; i < length; ++i)
        sim->s.rx.rx_buf[i] = block.empty() ? static_cast<std::uint8_t>(i)
                                            : static_cast<std::uint8_t>(block[i % block.size()]);
    sim->s.rx.rx_count = static_cast<std::uint16_t>(length + 2);

    Case c = make_case(what, mode, apl, old);
    c.shared = shared;
    c.others_folder = (data[2] & 8) != 0;
    c.others_name = (shared || c.others_folder) && (data[2] & 4) != 0;
    if (shared)
        chmod((scratch + "/case").c_str(), 01777);
    show_owners(c, calls);
    const std::set<std::string> before = listing(scratch + "/case");
    ChosenFile chosen;
    const Error error = open_replacement(c.name, chosen.save, calls);
    const bool opened = error.ok();
    if (refused_there(c) && what != Name::ReadOnly) {
        check_refused(c, before, opened);
        fuzz::check(error.text().ends_with("in a shared folder"), "a planted name refused for another reason",
                    [&] { return error.text(); });
        return 0;
    }
    if (what == Name::Folder || what == Name::Dangling || what == Name::ReadOnly) {
        check_refused(c, before, opened);
        return 0;
    }
    fuzz::check(opened, "a save could not begin", [&] { return c.name; });
    chosen.file = chosen.save.file;
    sim->s.file_kind = classify(c.name);
    const bool in_place = chosen.save.in_place;
    const std::string image = expected_image(*sim);
    if (const Error e = save_image(sim->s, chosen); e.failed())
        report_unsaved(sim->s, chosen.name, e);

    check_saved(c, sim->out.text(), image, in_place, calls);
    std::set<std::string> after = before;
    if (what == Name::New && sim->out.text().find("Done.") != std::string::npos)
        after.insert(fs::path(c.name).filename());
    fuzz::check(listing(scratch + "/case") == after, "a temporary file remains");
    return 0;
}

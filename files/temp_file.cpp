// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

#include "files/save_policy.h"
#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
// ".NAME.XXXXXX", NAME cut so that the whole stays within the file-name
// limit: the longest name a user may type can be saved.
std::string temp_name(const std::string& name)
{
    constexpr std::size_t kSuffix = 7;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kSuffix - 1] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);  // O_EXCL makes any name safe; this only spreads them
        auto mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
        for (unsigned char& c : random) {
            c = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    std::string temp = ".";  // appended, which GCC's -Wrestrict does not misread
    temp.append(name, 0, NAME_MAX - 1 - kSuffix);
    temp += '.';
    for (const unsigned char c : random)
        temp += kLetters[c % (sizeof kLetters - 1)];
    return temp;
}

// A named temporary file of its own in `dir`, never an existing name or a link.
Result<UniqueFd> create_temp(SaveCalls& calls, int dir, const std::string& name, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(name);
        const int fd = calls.open_at(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd != -EEXIST)
            return held_fd(calls, fd);
    }
    return Error(EEXIST);
}

// The temporary file given the old file's owner and group (when there is
// one), then its mode.
Error prepared(int fd, const Replacement& r)
{
    int rc = r.give_owner ? r.calls->fchown(fd, r.owner, r.group) : 0;
    if (rc == 0)
        rc = r.calls->fchmod(fd, r.mode);
    struct stat st {};
    if (rc == 0)
        rc = r.calls->fstat(fd, &st);
    if (rc == 0 && (st.st_mode & 07777) != r.mode)
        rc = -EPERM;
    return Error::from_rc(rc);
}

void drop_named(UniqueFd fd, const Replacement& r, const std::string& temp)
{
    fd.reset();
    r.calls->unlink_at(r.dir.get(), temp.c_str());
    clear_pending_removal();
}

// A file with no name (O_TMPFILE) can be linked into its folder later.
bool unnamed_files_link(SaveCalls& calls) { return geteuid() == 0 || !proc_fds_missing(calls); }
}  // namespace

Result<UniqueFd> open_named_temp(const Replacement& r, std::string& temp)
{
    Result<UniqueFd> fd = create_temp(*r.calls, r.dir.get(), r.name, temp);
    if (!fd.ok())
        return fd;
    if (!set_pending_removal(r.dir.get(), temp)) {
        drop_named(std::move(fd.value), r, temp);
        return Error(ENAMETOOLONG);
    }
    if (Error e = prepared(fd.value.get(), r); e.failed()) {
        drop_named(std::move(fd.value), r, temp);
        return e;
    }
    return fd;
}

Error open_temp(Replacement& r)
{
    const bool unnamed = unnamed_files_link(*r.calls);
    if (unnamed) {
        const int fd = r.calls->open_at(r.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            UniqueFd temp(fd, r.calls);
            if (Error e = prepared(temp.get(), r); e.failed())
                return e;
            r.fd = std::move(temp);
            return {};
        }
        if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL)
            return Error::from_rc(fd);  // the folder refuses any new file
    }
    SignalsHeld held;
    std::string temp;
    Result<UniqueFd> fd = open_named_temp(r, temp);
    if (!fd.ok())
        return fd.error;
    drop_named(std::move(fd.value), r, temp);
    return {};
}

Error temp_named(Replacement& r)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temp_name(r.name);
        const int rc = r.calls->link(r.fd.get(), r.dir.get(), temp.c_str());
        if (rc == 0) {
            r.temp_name = temp;
            set_pending_removal(r.dir.get(), temp);
            return {};
        }
        if (rc != -EEXIST)
            return Error::from_rc(rc);
    }
    return Error(EEXIST);
}

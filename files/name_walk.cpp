// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/name_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files/errno_result.h"

const char* const kOthersLink = "Link of another user in a shared folder";
const char* const kOthersFile = "File of another user in a shared folder";

namespace {
constexpr int kMaxLinks = 40;  // as many links as the kernel follows in one name

std::string folder_of(const std::string& name)
{
    const auto slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_of(const std::string& name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool owned_safely(const struct stat& st, const struct stat& folder)
{
    return st.st_uid == geteuid() || st.st_uid == folder.st_uid;
}

bool refuse(Refusal& refusal, const char* why, uid_t owner)
{
    refusal.why = why;
    refusal.owner = owner;
    errno = EACCES;
    return false;
}

// A link in the folder `dir` may be followed.
bool may_follow(int dir, const struct stat& link, SaveCalls& calls, Refusal& refusal)
{
    struct stat folder {};
    if (errno_result(calls.stat_at(dir, "", &folder, AT_EMPTY_PATH)) != 0)
        return false;
    if (shared(folder) && !owned_safely(link, folder))
        return refuse(refusal, kOthersLink, link.st_uid);
    return true;
}

// Where the link opened as `fd` leads.
bool link_target(int fd, SaveCalls& calls, std::string& to)
{
    char target[PATH_MAX];
    const ssize_t n = errno_result(calls.read_link(fd, target, sizeof target));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
        errno = n < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    to.assign(target, static_cast<std::size_t>(n));
    if (to.empty()) {
        errno = ENOENT;
        return false;
    }
    return true;
}

struct Walk {
    SaveCalls& calls;
    Refusal& refusal;
    int links = 0;

    // The folder `path`, taken from the folder `at`, held open; -1 with errno.
    int folder(const std::string& path, int at)
    {
        UniqueFd dir(errno_result(calls.open_at(path.front() == '/' ? AT_FDCWD : at, path.front() == '/' ? "/" : ".",
                                                O_PATH | O_DIRECTORY | O_CLOEXEC)));
        std::size_t start = 0;
        while (dir.valid() && start < path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".")
                continue;
            dir = UniqueFd(step(dir.get(), part));
        }
        return dir.release();
    }

    // The folder `part` in `dir`, through a link there where it may be followed.
    int step(int dir, const std::string& part)
    {
        UniqueFd fd(errno_result(calls.open_at(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
        if (!fd.valid())
            return -1;
        struct stat st {};
        std::string to;
        if (errno_result(calls.stat_at(fd.get(), "", &st, AT_EMPTY_PATH)) != 0)
            return -1;  // errno says why
        if (S_ISDIR(st.st_mode))
            return fd.release();
        if (!S_ISLNK(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return -1;
        }
        if (!may_follow(dir, st, calls, refusal) || !link_target(fd.get(), calls, to))
            return -1;
        return folder(to, dir);
    }
};

// The part of a name's last link: the folder and name it leads to.
bool follow_link(Place& p, int fd, const struct stat& link, Walk& walk)
{
    std::string to;
    if (!may_follow(p.dir.get(), link, walk.calls, walk.refusal) || !link_target(fd, walk.calls, to))
        return false;
    if (to.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::string to_folder = folder_of(to);
    const int dir = walk.folder(to_folder, p.dir.get());
    if (dir < 0)
        return false;
    p.dir.reset(dir);
    if (to.front() == '/')
        p.folder = to_folder;
    else if (to.find('/') != std::string::npos)
        p.folder += "/" + to_folder;
    p.name = base_of(to);
    return true;
}

// The kernel, by its own rules, opens what the walk found for the name.
bool kernel_agrees(int first_dir, const std::string& name, const struct stat& st, SaveCalls& calls)
{
    const UniqueFd fd(errno_result(calls.open_at(first_dir, base_of(name).c_str(), O_PATH | O_CLOEXEC)));
    struct stat opened {};
    if (!fd.valid() || errno_result(calls.fstat(fd.get(), &opened)) != 0)
        return false;
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        errno = EAGAIN;  // the links changed while they were followed
        return false;
    }
    return true;
}
}  // namespace

bool shared(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool find_file(const std::string& name, Place& p, struct stat& st, bool& exists, SaveCalls& calls, Refusal& refusal)
{
    Walk walk{calls, refusal};
    p.dir.reset();
    p.folder = folder_of(name);
    p.name = base_of(name);
    p.dir.reset(walk.folder(p.folder, AT_FDCWD));
    if (!p.dir.valid())
        return false;
    const UniqueFd first_dir(errno_result(calls.duplicate(p.dir.get())));
    if (!first_dir.valid())
        return false;
    bool found = false;
    int followed = 0;
    for (;;) {
        const UniqueFd fd(errno_result(calls.open_at(p.dir.get(), p.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
        if (!fd.valid() || errno_result(calls.stat_at(fd.get(), "", &st, AT_EMPTY_PATH)) != 0) {
            exists = false;
            found = errno == ENOENT && followed == 0;
            break;
        }
        exists = true;
        bool go_on = false;
        if (!S_ISLNK(st.st_mode))
            found = true;
        else if (++walk.links > kMaxLinks)
            errno = ELOOP;
        else
            go_on = follow_link(p, fd.get(), st, walk);
        ++followed;
        if (!go_on)
            break;
    }
    if (found && followed > 1)
        found = kernel_agrees(first_dir.get(), name, st, calls);
    return found;
}

bool owner_allowed(const Place& p, const struct stat& st, SaveCalls& calls, Refusal& refusal)
{
    struct stat folder {};
    if (errno_result(calls.stat_at(p.dir.get(), "", &folder, AT_EMPTY_PATH)) != 0)
        return false;
    if (shared(folder) && !owned_safely(st, folder))
        return refuse(refusal, kOthersFile, st.st_uid);
    return true;
}

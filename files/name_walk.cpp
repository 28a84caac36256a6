// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/name_walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "platform/user_name.h"

namespace {
constexpr int kMaxLinks = 40;  // as many links as the kernel follows in one name

// Gives "." for "a", "/" for "/a" and "x/y" for "x/y/a". The result is not empty, which
// Walk::folder needs.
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

// The user's own, or root's: what a shared folder may hold.
bool trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

// The refusal of a link or a file `owner` may have planted.
Error refused(Planted what, uid_t owner)
{
    if (what == Planted::HardLink)
        return Error(EACCES, "File with another hard link in a shared folder", what, owner);
    const char* const kind = what == Planted::Link ? "Link" : "File";
    return Error(EACCES, std::string(kind) + " of user " + user_name(owner) + " in a shared folder", what, owner);
}

Error folder_status(int dir, struct stat& folder, SaveCalls& calls)
{
    return Error::from_rc(calls.stat_at(dir, "", &folder, AT_EMPTY_PATH));
}

// A link in the folder `dir` may be followed.
Error may_follow(int dir, const struct stat& link, SaveCalls& calls)
{
    struct stat folder {};
    if (Error e = folder_status(dir, folder, calls); e.failed())
        return e;
    if (shared(folder) && !trusted(link.st_uid))
        return refused(Planted::Link, link.st_uid);
    return {};
}

// Where the link opened as `fd` leads.
Result<std::string> link_target(int fd, SaveCalls& calls)
{
    char target[PATH_MAX];
    const ssize_t n = calls.read_link(fd, target, sizeof target);
    if (n < 0)
        return Error::from_rc(n);
    // readlink cuts a long target without reporting it, so a full buffer may hold only part of one
    // and is refused.
    if (static_cast<std::size_t>(n) >= sizeof target)
        return Error(ENAMETOOLONG);
    // Callers take front() and back() of the target, which need at least one character.
    if (n == 0)
        return Error(ENOENT);
    return std::string(target, static_cast<std::size_t>(n));
}

struct Walk {
    SaveCalls& calls;
    // Shared by the nested calls of folder and step and by find_file's own loop.
    int links = 0;

    // The folder `path`, taken from the folder `at`, held open.
    Result<UniqueFd> folder(const std::string& path, int at)
    {
        // The path must not be empty. An absolute one starts at the root whatever `at` is; a
        // relative one reopens `at`, so the result is a descriptor of its own and `at` stays with
        // the caller.
        const bool absolute = path.front() == '/';
        Result<UniqueFd> dir = held_fd(calls, calls.open_at(absolute ? AT_FDCWD : at, absolute ? "/" : ".",
                                                            O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::size_t start = 0;
        while (dir.ok() && start < path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos)
                end = path.size();
            const std::string part = path.substr(start, end - start);
            start = end + 1;
            // a//b/. thus walks like a/b. A ".." does go to step, and so means the parent of the
            // folder really reached, after any links.
            if (part.empty() || part == ".")
                continue;
            dir = step(dir.value.get(), part);
        }
        return dir;
    }

    // The folder `part` in `dir`, through a link there where it may be followed.
    Result<UniqueFd> step(int dir, const std::string& part)
    {
        // O_PATH together with O_NOFOLLOW opens a link itself instead of failing on it, so its
        // owner and target can be read from the descriptor.
        Result<UniqueFd> fd = held_fd(calls, calls.open_at(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.ok())
            return fd;
        struct stat st {};
        if (Error e = Error::from_rc(calls.stat_at(fd.value.get(), "", &st, AT_EMPTY_PATH)); e.failed())
            return e;
        if (S_ISDIR(st.st_mode))
            return fd;
        if (!S_ISLNK(st.st_mode))
            return Error(ENOTDIR);
        // step and folder call each other for links within links; this count ends a loop of links
        // at the 41st.
        if (++links > kMaxLinks)
            return Error(ELOOP);
        if (Error e = may_follow(dir, st, calls); e.failed())
            return e;
        const Result<std::string> to = link_target(fd.value.get(), calls);
        if (!to.ok())
            return to.error;
        // A relative target counts from the folder that holds the link, which is dir.
        return folder(to.value, dir);
    }
};

// The last part, a link of /proc whose text is no path (a pipe, a socket):
// then st is what the kernel reaches through it.
bool kernel_link(const Place& p, int fd, struct stat& st, SaveCalls& calls)
{
    struct statfs fs {};
    if (fstatfs(p.dir.get(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC)
        return false;
    const Result<std::string> target = link_target(fd, calls);
    if (!target.ok() || target.value.front() == '/')
        return false;
    return calls.stat_at(p.dir.get(), p.name.c_str(), &st, 0) == 0;
}

// The part of a name's last link: the folder and name it leads to.
Error follow_link(Place& p, int fd, const struct stat& link, Walk& walk)
{
    if (Error e = may_follow(p.dir.get(), link, walk.calls); e.failed())
        return e;
    const Result<std::string> target = link_target(fd, walk.calls);
    if (!target.ok())
        return target.error;
    const std::string& to = target.value;
    // With a slash at its end the target can only mean a folder, and base_of would give an empty
    // name.
    if (to.back() == '/')
        return Error(EISDIR);
    const std::string to_folder = folder_of(to);
    // Opened from the old p.dir, which must stay open until this is done. A failure here leaves p
    // as it was.
    Result<UniqueFd> dir = walk.folder(to_folder, p.dir.get());
    if (!dir.ok())
        return dir.error;
    p.dir = std::move(dir.value);
    // Keeps the path text in step with p.dir: in folder x, target y/f makes it x/y, target f
    // leaves it x, and an absolute target replaces it.
    if (to.front() == '/')
        p.folder = to_folder;
    else if (to.find('/') != std::string::npos)
        p.folder += "/" + to_folder;
    p.name = base_of(to);
    return {};
}

// The kernel, by its own rules, opens what the walk found for the name.
Error kernel_agrees(int first_dir, const std::string& name, const struct stat& st, SaveCalls& calls)
{
    // Without O_NOFOLLOW the kernel follows the whole chain itself. The base is that of the
    // original name, so first_dir must be the folder the walk started from, not the one it ended
    // in.
    const Result<UniqueFd> fd = held_fd(calls, calls.open_at(first_dir, base_of(name).c_str(), O_PATH | O_CLOEXEC));
    if (!fd.ok())
        return fd.error;
    struct stat opened {};
    if (Error e = Error::from_rc(calls.fstat(fd.value.get(), &opened)); e.failed())
        return e;
    // Device and inode together identify a file; an inode number alone may recur on another
    // device.
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return Error(EAGAIN);  // the links changed while they were followed
    return {};
}

// The name's last part opened without following it, and looked at.
Result<UniqueFd> looked_at(const Place& p, struct stat& st, SaveCalls& calls)
{
    // When the last part is a link, st describes the link and not what it leads to.
    Result<UniqueFd> fd = held_fd(calls, calls.open_at(p.dir.get(), p.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok())
        return fd;
    if (Error e = Error::from_rc(calls.stat_at(fd.value.get(), "", &st, AT_EMPTY_PATH)); e.failed())
        return e;
    return fd;
}
}  // namespace

Error not_regular() { return Error(EINVAL, "Not a regular file"); }

bool shared(const struct stat& folder)
{
    return !trusted(folder.st_uid) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

Error find_file(const std::string& name, Place& p, struct stat& st, bool& exists, SaveCalls& calls)
{
    Walk walk{calls};
    p.dir.reset();
    p.folder = folder_of(name);
    p.name = base_of(name);
    if (p.name.empty())
        p.name.push_back('.');  // a name ending in '/' stands for a folder
    Result<UniqueFd> dir = walk.folder(p.folder, AT_FDCWD);
    if (!dir.ok())
        return dir.error;
    p.dir = std::move(dir.value);
    const Result<UniqueFd> first_dir = held_fd(calls, calls.duplicate(p.dir.get()));
    if (!first_dir.ok())
        return first_dir.error;
    Error error;
    bool found = false;
    int followed = 0;
    for (;;) {
        const Result<UniqueFd> fd = looked_at(p, st, calls);
        if (!fd.ok()) {
            exists = false;
            found = fd.error.code() == ENOENT && followed == 0;
            error = fd.error;
            break;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode))
            found = true;
        else if (kernel_link(p, fd.value.get(), st, calls))
            found = p.kernel_link = true;
        else if (++walk.links > kMaxLinks)
            error = Error(ELOOP);
        else
            error = follow_link(p, fd.value.get(), st, walk);
        ++followed;
        if (found || error.failed())
            break;
    }
    if (!found)
        return error;
    if (followed > 1)
        return kernel_agrees(first_dir.value.get(), name, st, calls);
    return {};
}

Error file_allowed(const Place& p, const struct stat& st, Owners owners, SaveCalls& calls)
{
    struct stat folder {};
    if (Error e = folder_status(p.dir.get(), folder, calls); e.failed())
        return e;
    if (!shared(folder) || S_ISDIR(st.st_mode))
        return {};
    if (owners == Owners::Trusted && !trusted(st.st_uid))
        return refused(Planted::File, st.st_uid);
    if (st.st_nlink != 1)
        return refused(Planted::HardLink, st.st_uid);
    return {};
}

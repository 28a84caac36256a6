// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/read_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "files/file_menu.h"
#include "platform/unique_fd.h"

namespace {
// Waits until the pipe holds data or its writer has come and gone. A pipe
// opened before any writer does not report the end of its input until one
// has been there, so this waits for the writer too.
Error wait_for_writer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        if (poll(&p, 1, -1) >= 0)
            return {};
        if (errno != EINTR)
            return Error::from_errno();
    }
}

// The stream then owns the descriptor; without a stream it is closed.
Result<std::FILE*> adopt(UniqueFd fd)
{
    std::FILE* f = fdopen(fd.get(), "rb");
    if (f == nullptr)
        return Error::from_errno();
    fd.release();
    return f;
}
}  // namespace

Error name_fits(const std::string& name)
{
    if (name.empty())
        return Error(ENOENT);
    if (name.find('\0') != std::string::npos)
        return Error(EINVAL);
    if (name.size() >= PATH_MAX)
        return Error(ENAMETOOLONG);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start > kMaxNameBytes)
            return Error(ENAMETOOLONG);
        start = end + 1;
    }
    return {};
}

namespace {
// The descriptor just opened, made blocking, as a stream; a folder refused.
Result<std::FILE*> opened_for_read(UniqueFd fd, PipeRead pipe)
{
    struct stat st {};
    const int flags = fcntl(fd.get(), F_GETFL);
    if (fstat(fd.get(), &st) != 0 || flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Error::from_errno();
    if (S_ISDIR(st.st_mode))
        return Error(EISDIR);
    if (pipe == PipeRead::WaitForWriter && S_ISFIFO(st.st_mode))
        if (Error e = wait_for_writer(fd.get()); e.failed())
            return e;
    return adopt(std::move(fd));
}
}  // namespace

namespace {
// The file `name` stands for, found part by part (files/name_walk.h) and
// allowed for `owners`.
Error find_readable(const std::string& name, Owners owners, Place& p, struct stat& st, SaveCalls& calls)
{
    if (Error e = name_fits(name); e.failed())
        return e;
    bool exists = false;
    if (Error e = find_file(name, p, st, exists, calls); e.failed())
        return e;
    if (!exists)
        return Error(ENOENT);
    return file_allowed(p, st, owners, calls);
}

// What was found, opened with `flags` without following a link, and
// checked to be the file that was looked at.
Result<UniqueFd> open_found(const Place& p, const struct stat& st, int flags, SaveCalls& calls)
{
    const int follow = p.kernel_link ? 0 : O_NOFOLLOW;
    Result<UniqueFd> fd = held_fd(calls, calls.open_at(p.dir.get(), p.name.c_str(), flags | follow | O_CLOEXEC));
    if (!fd.ok())
        return fd;
    struct stat opened {};
    if (calls.fstat(fd.value.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return Error(EAGAIN);  // another file came in its place
    return fd;
}

Result<std::FILE*> open_found_for_read(const std::string& name, Owners owners, PipeRead pipe, SaveCalls& calls)
{
    Place p;
    struct stat st {};
    if (Error e = find_readable(name, owners, p, st, calls); e.failed())
        return e;
    Result<UniqueFd> fd = open_found(p, st, O_RDONLY | O_NONBLOCK, calls);
    if (!fd.ok())
        return fd.error;
    return opened_for_read(std::move(fd.value), pipe);
}

Error refusal(const std::string& name, Owners owners, SaveCalls& calls)
{
    Place p;
    struct stat st {};
    if (Error e = find_readable(name, owners, p, st, calls); e.failed())
        return e;
    if (S_ISDIR(st.st_mode))
        return Error(EISDIR);
    return Error::from_rc(calls.access_at(p.dir.get(), p.name.c_str(), R_OK));
}
}  // namespace

Result<std::FILE*> open_for_read(const std::string& name, PipeRead pipe, SaveCalls& calls)
{
    return open_found_for_read(name, Owners::Anyone, pipe, calls);
}

Error read_refusal(const std::string& name, SaveCalls& calls) { return refusal(name, Owners::Anyone, calls); }

Result<std::FILE*> open_script_for_read(const std::string& name, PipeRead pipe, SaveCalls& calls)
{
    return open_found_for_read(name, Owners::Trusted, pipe, calls);
}

Error script_refusal(const std::string& name, SaveCalls& calls) { return refusal(name, Owners::Trusted, calls); }

Result<std::FILE*> open_regular_for_read(const std::string& name, std::uint64_t& size, Owners owners, SaveCalls& calls)
{
    Place p;
    struct stat st {};
    if (Error e = find_readable(name, owners, p, st, calls); e.failed())
        return e;
    if (!S_ISREG(st.st_mode))
        return not_regular();
    // A path descriptor opens no pipe and no device; only what it names,
    // once known to be a regular file, is opened for reading through it.
    UniqueFd fd;
    {
        const Result<UniqueFd> path = open_found(p, st, O_PATH, calls);
        if (!path.ok())
            return path.error;
        const std::string same = "/proc/self/fd/" + std::to_string(path.value.get());
        fd.reset(open(same.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    if (!fd.valid())
        return Error::from_errno();
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0)
        return Error::from_errno();
    if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return Error(EAGAIN);
    size = static_cast<std::uint64_t>(opened.st_size);
    return adopt(std::move(fd));
}

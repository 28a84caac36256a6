// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/read_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "files/errno_result.h"
#include "files/file_menu.h"
#include "platform/unique_fd.h"

namespace {
// Waits until the pipe holds data or its writer has come and gone. A pipe
// opened before any writer does not report the end of its input until one
// has been there, so this waits for the writer too.
bool wait_for_writer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        if (poll(&p, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The stream then owns the descriptor; without a stream it is closed.
std::FILE* adopt(UniqueFd fd)
{
    std::FILE* f = fdopen(fd.get(), "rb");
    if (f != nullptr)
        fd.release();
    return f;
}
}  // namespace

bool name_fits(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos) {
        errno = name.empty() ? ENOENT : EINVAL;
        return false;
    }
    errno = ENAMETOOLONG;
    if (name.size() >= PATH_MAX)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start > kMaxNameBytes)
            return false;
        start = end + 1;
    }
    return true;
}

namespace {
// The descriptor just opened, made blocking, as a stream; a folder refused.
std::FILE* opened_for_read(UniqueFd fd, PipeRead pipe)
{
    if (!fd.valid())
        return nullptr;
    struct stat st {};
    const int flags = fcntl(fd.get(), F_GETFL);
    bool ok = fstat(fd.get(), &st) == 0 && flags >= 0 && fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
    int saved = errno;
    if (ok && S_ISDIR(st.st_mode)) {
        ok = false;
        saved = EISDIR;
    }
    if (ok && pipe == PipeRead::WaitForWriter && S_ISFIFO(st.st_mode)) {
        ok = wait_for_writer(fd.get());
        saved = errno;
    }
    if (!ok) {
        fd.reset();
        errno = saved;
        return nullptr;
    }
    return adopt(std::move(fd));
}
}  // namespace

std::FILE* open_for_read(const std::string& name, PipeRead pipe)
{
    if (!name_fits(name))
        return nullptr;
    return opened_for_read(UniqueFd(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), pipe);
}

namespace {
// The script's file found and its owner checked, without opening it.
bool find_script(const std::string& name, Place& p, struct stat& st, Refusal& refusal, SaveCalls& calls)
{
    if (!name_fits(name))
        return false;
    bool exists = false;
    if (!find_file(name, p, st, exists, calls, refusal))
        return false;
    if (!exists) {
        errno = ENOENT;
        return false;
    }
    return owner_allowed(p, st, calls, refusal);
}
}  // namespace

int script_refusal(const std::string& name, Refusal& refusal, SaveCalls& calls)
{
    Place p;
    struct stat st {};
    errno = 0;
    if (!find_script(name, p, st, refusal, calls))
        return errno != 0 ? errno : EACCES;
    return read_refusal(name);
}

std::FILE* open_script_for_read(const std::string& name, PipeRead pipe, Refusal& refusal, SaveCalls& calls)
{
    Place p;
    struct stat st {};
    if (!find_script(name, p, st, refusal, calls))
        return nullptr;
    UniqueFd fd(
        errno_result(calls.open_at(p.dir.get(), p.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)));
    if (!fd.valid())
        return nullptr;
    struct stat opened {};
    if (calls.fstat(fd.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        fd.reset();
        errno = EAGAIN;  // another file came in its place
        return nullptr;
    }
    return opened_for_read(std::move(fd), pipe);
}

int read_refusal(const std::string& name)
{
    if (!name_fits(name))
        return errno;
    struct stat st {};
    if (stat(name.c_str(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    return access(name.c_str(), R_OK) == 0 ? 0 : errno;
}

std::FILE* open_regular_for_read(const std::string& name, std::uint64_t& size)
{
    if (!name_fits(name))
        return nullptr;
    // A path descriptor opens no pipe and no device; only what it names,
    // once known to be a regular file, is opened for reading through it.
    struct stat st {};
    UniqueFd fd;
    {
        const UniqueFd path(open(name.c_str(), O_PATH | O_CLOEXEC));
        if (!path.valid())
            return nullptr;
        if (fstat(path.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            const std::string same = "/proc/self/fd/" + std::to_string(path.get());
            fd.reset(open(same.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        }
    }
    if (!fd.valid())
        return nullptr;
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
        return nullptr;
    size = static_cast<std::uint64_t>(opened.st_size);
    return adopt(std::move(fd));
}

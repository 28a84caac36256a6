// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
constexpr mode_t kSetId = S_ISUID | S_ISGID;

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

// ".NAME.XXXXXX" in the folder of `name`, NAME cut so that the whole stays
// within the file-name limit: the longest name a user may type can be saved.
std::string temp_pattern(const std::string& name)
{
    constexpr std::string_view kSuffix = ".XXXXXX";
    const std::string base = base_of(name).substr(0, NAME_MAX - 1 - kSuffix.size());
    return folder_of(name) + "/." + base + std::string(kSuffix);
}

mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The mode a saved file ends with: the old one, less set-ID bits on root's file.
mode_t kept_mode(const struct stat& st)
{
    const mode_t mode = st.st_mode & 07777;
    return st.st_uid == 0 || st.st_gid == 0 ? mode & ~kSetId : mode;
}

// The file a save replaces: the name itself, or where a link leads (so the
// link stays). False for a link that leads nowhere.
bool replaced_path(const std::string& name, std::string& path)
{
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        path = name;
        return true;
    }
    char* real = realpath(name.c_str(), nullptr);
    if (real == nullptr)
        return false;
    path = real;
    std::free(real);
    return true;
}

// Whether a new file renamed over `name` would be the same file to its
// users: no other links, no access list, a folder that lets it be renamed.
bool rename_keeps_it(const std::string& name, const struct stat& st)
{
    if (st.st_nlink != 1 || getxattr(name.c_str(), "system.posix_acl_access", nullptr, 0) > 0)
        return false;
    struct stat folder {};
    if (stat(folder_of(name).c_str(), &folder) != 0)
        return false;
    const uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || me == st.st_uid || me == folder.st_uid;
}

void drop_temp(int fd, const std::string& temp)
{
    close(fd);
    SignalsHeld held;
    unlink(temp.c_str());
    clear_pending_removal();
}

// The temporary file, registered for removal as soon as it exists, with the
// old file's owner and group (when there is one) and then `mode`.
bool open_temp(const std::string& name, mode_t mode, const struct stat* old, Replacement& r)
{
    std::string temp = temp_pattern(name);
    int fd = -1;
    {
        SignalsHeld held;
        fd = mkstemp(temp.data());
        if (fd < 0)
            return false;
        if (!set_pending_removal(temp)) {
            close(fd);
            unlink(temp.c_str());
            errno = ENAMETOOLONG;
            return false;
        }
    }
    struct stat st {};
    const bool ok = (old == nullptr || r.calls->fchown(fd, old->st_uid, old->st_gid) == 0) && fchmod(fd, mode) == 0 &&
                    fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode;
    if (!ok) {
        const int e = errno;
        drop_temp(fd, temp);
        errno = e == 0 ? EPERM : e;
        return false;
    }
    r.fd = fd;
    r.temp_path = temp;
    r.mode = mode;
    return true;
}

// The chosen file itself, checked to be the one looked at.
bool open_in_place(const std::string& name, const struct stat& old, Replacement& r)
{
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
        close(fd);
        errno = EAGAIN;
        return false;
    }
    r.fd = fd;
    r.mode = kept_mode(st);
    return true;
}

bool open_image(Replacement& r)
{
    r.image = std::make_unique<SaveImageBuffer>();
    r.file = open_memstream(&r.image->data, &r.image->size);
    return r.file != nullptr;
}

// Begins the save of an existing regular file: by rename where that keeps
// the file as it is, otherwise in place.
bool open_existing(const std::string& name, const struct stat& st, Replacement& r)
{
    if (rename_keeps_it(name, st) && open_temp(name, kept_mode(st), &st, r))
        return true;
    return open_in_place(name, st, r);
}

bool write_all(SaveCalls& calls, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = calls.write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool reserved(SaveCalls& calls, int fd, std::size_t size)
{
    if (size == 0 || calls.reserve(fd, static_cast<off_t>(size)) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;  // the file system cannot; the writes will tell
}

// A write by anyone but root clears the set-ID bits; the owner gets them
// back, for anyone else they stay cleared.
bool kept_set_id(const Replacement& r)
{
    if ((r.mode & kSetId) == 0 || fchmod(r.fd, r.mode) == 0)
        return true;
    return errno == EPERM && geteuid() != 0;
}

bool write_and_rename(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    bool ok = reserved(calls, r.fd, image.size) && write_all(calls, r.fd, image.data, image.size) &&
              kept_set_id(r) && calls.fsync(r.fd) == 0;
    ok = calls.close(r.fd) == 0 && ok;
    ok = ok && calls.rename(r.temp_path.c_str(), r.name.c_str()) == 0;
    if (!ok)
        unlink(r.temp_path.c_str());
    clear_pending_removal();
    return ok;
}

bool write_in_place(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    struct stat st {};
    bool ok = fstat(r.fd, &st) == 0 && reserved(calls, r.fd, image.size);
    // Root's set-ID bits go before the new contents arrive. Another user
    // cannot change them, but for that writer the kernel clears them itself.
    if (ok && (st.st_mode & 07777) != r.mode && fchmod(r.fd, r.mode) != 0)
        ok = errno == EPERM && geteuid() != 0;
    ok = ok && write_all(calls, r.fd, image.data, image.size) &&
         calls.ftruncate(r.fd, static_cast<off_t>(image.size)) == 0 && kept_set_id(r) && calls.fsync(r.fd) == 0;
    return calls.close(r.fd) == 0 && ok;
}
}  // namespace

bool open_replacement(const std::string& chosen, Replacement& r, SaveCalls& calls)
{
    r = Replacement{};
    r.calls = &calls;
    std::string name;
    if (chosen.empty() || chosen.back() == '/') {
        errno = EISDIR;
        return false;
    }
    if (!replaced_path(chosen, name))
        return false;
    struct stat st {};
    const bool exists = stat(name.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {  // a pipe or a device cannot be replaced by a file
            errno = EINVAL;
            return false;
        }
        if ((st.st_mode & 0222) == 0 || access(name.c_str(), W_OK) != 0) {
            errno = EACCES;
            return false;
        }
    }
    const bool begun = exists ? open_existing(name, st, r) : open_temp(name, new_file_mode(), nullptr, r);
    if (!begun)
        return false;
    r.name = name;
    if (!open_image(r)) {
        const int e = errno;
        abandon_replacement(r);
        errno = e;
        return false;
    }
    return true;
}

bool commit_replacement(Replacement& r)
{
    if (r.file == nullptr)
        return false;
    bool ok = std::fflush(r.file) == 0 && !std::ferror(r.file);
    ok = std::fclose(r.file) == 0 && ok;
    r.file = nullptr;
    if (!ok || r.fd < 0 || r.image == nullptr || r.calls == nullptr) {
        abandon_replacement(r);
        return false;
    }
    {
        SignalsHeld held;
        ok = r.temp_path.empty() ? write_in_place(r) : write_and_rename(r);
    }
    r.fd = -1;
    r.image.reset();
    return ok;
}

void abandon_replacement(Replacement& r)
{
    if (r.file != nullptr)
        std::fclose(r.file);
    r.file = nullptr;
    if (r.fd >= 0)
        close(r.fd);
    r.fd = -1;
    if (!r.temp_path.empty()) {
        SignalsHeld held;
        unlink(r.temp_path.c_str());
        clear_pending_removal();
    }
    r.image.reset();
}

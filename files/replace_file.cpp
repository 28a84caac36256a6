// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
constexpr mode_t kSetId = S_ISUID | S_ISGID;
constexpr int kMaxLinks = 40;  // as many links as the kernel follows in one name

constexpr const char* kNotRegular = "Not a regular file";
constexpr const char* kOthersLink = "Link of another user in a shared folder";
constexpr const char* kOthersFile = "File of another user in a shared folder";
constexpr const char* kLinkedFile = "File with another hard link in a shared folder";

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

// Where the file really lives: its folder, held open, and its name there.
struct Place {
    int dir = -1;
    std::string folder;  // the folder as a path, for messages and tests
    std::string name;
};

bool open_folder(const std::string& folder, int relative_to, Place& p)
{
    const int dir = openat(relative_to, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    if (p.dir >= 0)
        close(p.dir);
    p.dir = dir;
    return true;
}

// A folder others may write and only owners may clean: links and files
// there may have been planted by another user.
bool shared(const struct stat& folder)
{
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool owned_safely(const struct stat& st, const struct stat& folder)
{
    return st.st_uid == geteuid() || st.st_uid == folder.st_uid;
}

bool refuse(Replacement& r, const char* why, int error)
{
    r.refused = why;
    errno = error;
    return false;
}

// Takes the link `p.name` in `p.dir` one step, to the folder and name it
// names, after checking that it may be followed there.
bool follow_link(Place& p, const struct stat& link, Replacement& r)
{
    struct stat folder {};
    if (r.calls->stat_at(p.dir, "", &folder, AT_EMPTY_PATH) != 0)
        return false;
    if (shared(folder) && !owned_safely(link, folder))
        return refuse(r, kOthersLink, EACCES);
    char target[PATH_MAX];
    const ssize_t n = readlinkat(p.dir, p.name.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof target) {
        errno = n < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    const std::string to(target, static_cast<std::size_t>(n));
    if (to.empty() || to.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::string to_folder = folder_of(to);
    if (!open_folder(to_folder, p.dir, p))
        return false;
    if (to.front() == '/')
        p.folder = to_folder;
    else if (to.find('/') != std::string::npos)
        p.folder += "/" + to_folder;
    p.name = base_of(to);
    return true;
}

// Finds the file a save of `chosen` replaces: the name itself, or where its
// links lead (so they stay). `exists` false: a new name. A link that leads
// nowhere is refused. What the walk found is then checked against what the
// kernel opens for the name by its own rules.
bool find_file(const std::string& chosen, Place& p, struct stat& st, bool& exists, Replacement& r)
{
    p.folder = folder_of(chosen);
    p.name = base_of(chosen);
    if (!open_folder(p.folder, AT_FDCWD, p))
        return false;
    const int first_dir = dup(p.dir);
    if (first_dir < 0)
        return false;
    bool found = false;
    int links = 0;
    for (;;) {
        if (r.calls->stat_at(p.dir, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            exists = false;
            found = errno == ENOENT && links == 0;
            break;
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) {
            found = true;
            break;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            break;
        }
        if (!follow_link(p, st, r))
            break;
    }
    if (found && links > 0) {
        const int fd = r.calls->open_at(first_dir, base_of(chosen).c_str(), O_PATH | O_CLOEXEC);
        struct stat opened {};
        found = fd >= 0 && fstat(fd, &opened) == 0;
        if (found && (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
            found = false;
            errno = EAGAIN;  // the links changed while they were followed
        }
        if (fd >= 0)
            close(fd);
    }
    const int e = errno;
    close(first_dir);
    errno = e;
    return found;
}

// ".NAME.XXXXXX", NAME cut so that the whole stays within the file-name
// limit: the longest name a user may type can be saved.
std::string temp_name(const std::string& name)
{
    constexpr std::size_t kSuffix = 7;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kSuffix - 1] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        timespec now {};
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

// An existing file may be written: a regular file, not read-only, and in a
// shared folder one its owner or the folder's owner made, with one link.
bool writable(const Place& p, const struct stat& st, Replacement& r)
{
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISREG(st.st_mode))  // a pipe or a device cannot be replaced by a file
        return refuse(r, kNotRegular, EINVAL);
    if ((st.st_mode & 0222) == 0) {  // read-only also for root
        errno = EACCES;
        return false;
    }
    if (faccessat(p.dir, p.name.c_str(), W_OK, 0) != 0)
        return false;
    struct stat folder {};
    if (r.calls->stat_at(p.dir, "", &folder, AT_EMPTY_PATH) != 0)
        return false;
    if (shared(folder) && !owned_safely(st, folder))
        return refuse(r, kOthersFile, EACCES);
    if (shared(folder) && st.st_nlink != 1)
        return refuse(r, kLinkedFile, EACCES);
    return true;
}

// Through the folder held open; by the folder's path where /proc is missing.
bool has_access_list(const Place& p)
{
    constexpr const char* kAcl = "system.posix_acl_access";
    const std::string held = "/proc/self/fd/" + std::to_string(p.dir) + "/" + p.name;
    if (lgetxattr(held.c_str(), kAcl, nullptr, 0) > 0)
        return true;
    return errno == ENOENT && access("/proc/self/fd", F_OK) != 0 &&
           lgetxattr((p.folder + "/" + p.name).c_str(), kAcl, nullptr, 0) > 0;
}

// Whether a new file renamed over the name would be the same file to its
// users: no other links, no access list, a folder that lets it be renamed.
bool rename_keeps_it(const Place& p, const struct stat& st, SaveCalls& calls)
{
    if (st.st_nlink != 1 || has_access_list(p))
        return false;
    struct stat folder {};
    if (calls.stat_at(p.dir, "", &folder, AT_EMPTY_PATH) != 0)
        return false;
    const uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || me == st.st_uid || me == folder.st_uid;
}

void drop_temp(int fd, int dir, const std::string& temp)
{
    close(fd);
    SignalsHeld held;
    unlinkat(dir, temp.c_str(), 0);
    clear_pending_removal();
}

// A new file of its own in `dir`, never an existing name or a link.
int create_temp(int dir, const std::string& name, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(name);
        const int fd = openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The temporary file, registered for removal as soon as it exists, with the
// old file's owner and group (when there is one) and then `mode`.
bool open_temp(const Place& p, mode_t mode, const struct stat* old, Replacement& r)
{
    std::string temp;
    int fd = -1;
    {
        SignalsHeld held;
        fd = create_temp(p.dir, p.name, temp);
        if (fd < 0)
            return false;
        if (!set_pending_removal(p.dir, temp)) {
            close(fd);
            unlinkat(p.dir, temp.c_str(), 0);
            errno = ENAMETOOLONG;
            return false;
        }
    }
    struct stat st {};
    const bool ok = (old == nullptr || r.calls->fchown(fd, old->st_uid, old->st_gid) == 0) && fchmod(fd, mode) == 0 &&
                    fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode;
    if (!ok) {
        const int e = errno;
        drop_temp(fd, p.dir, temp);
        errno = e == 0 ? EPERM : e;
        return false;
    }
    r.fd = fd;
    r.temp_name = temp;
    r.temp_path = p.folder + "/" + temp;
    r.mode = mode;
    return true;
}

// The chosen file itself, checked to be the one looked at.
bool open_in_place(const Place& p, const struct stat& old, Replacement& r)
{
    const int fd = openat(p.dir, p.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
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
bool open_existing(const Place& p, const struct stat& st, Replacement& r)
{
    if (rename_keeps_it(p, st, *r.calls) && open_temp(p, kept_mode(st), &st, r))
        return true;
    return open_in_place(p, st, r);
}

bool begin(const std::string& chosen, Place& p, Replacement& r)
{
    struct stat st {};
    bool exists = false;
    if (!find_file(chosen, p, st, exists, r))
        return false;
    if (exists && !writable(p, st, r))
        return false;
    return exists ? open_existing(p, st, r) : open_temp(p, new_file_mode(), nullptr, r);
}

void close_folder(Replacement& r)
{
    if (r.dir >= 0)
        close(r.dir);
    r.dir = -1;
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
    ok = ok && calls.rename(r.dir, r.temp_name.c_str(), r.name.c_str()) == 0;
    if (!ok)
        unlinkat(r.dir, r.temp_name.c_str(), 0);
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
    if (chosen.empty() || chosen.back() == '/') {
        errno = EISDIR;
        return false;
    }
    Place p;
    const bool begun = begin(chosen, p, r);
    if (!begun) {
        const int e = errno;
        if (p.dir >= 0)
            close(p.dir);
        errno = e;
        return false;
    }
    r.dir = p.dir;
    r.name = p.name;
    if (!open_image(r)) {
        const int e = errno;
        abandon_replacement(r);
        errno = e;
        return false;
    }
    return true;
}

std::string refusal_reason(const Replacement& r, int error)
{
    return r.refused != nullptr ? r.refused : std::strerror(error);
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
    r.temp_name.clear();
    r.image.reset();
    close_folder(r);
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
    if (!r.temp_name.empty()) {
        SignalsHeld held;
        unlinkat(r.dir, r.temp_name.c_str(), 0);
        clear_pending_removal();
    }
    r.image.reset();
    close_folder(r);
}

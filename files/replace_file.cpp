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

#include "files/name_walk.h"
#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
constexpr mode_t kSetId = S_ISUID | S_ISGID;

constexpr const char* kNotRegular = "Not a regular file";
constexpr const char* kLinkedFile = "File with another hard link in a shared folder";

bool refuse(Replacement& r, const char* why, int error)
{
    r.refused = why;
    errno = error;
    return false;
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
    Refusal refusal;
    if (!owner_allowed(p, st, *r.calls, refusal)) {
        r.refused = refusal.why;
        return false;
    }
    struct stat folder {};
    if (r.calls->stat_at(p.dir, "", &folder, AT_EMPTY_PATH) != 0)
        return false;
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

// A named temporary file of its own in `dir`, never an existing name or a link.
int create_temp(SaveCalls& calls, int dir, const std::string& name, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(name);
        const int fd = calls.open_at(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The temporary file given the old file's owner and group (when there is
// one), then its mode.
bool prepared(int fd, const Replacement& r)
{
    struct stat st {};
    errno = 0;
    const bool ok = (!r.give_owner || r.calls->fchown(fd, r.owner, r.group) == 0) && fchmod(fd, r.mode) == 0 &&
                    fstat(fd, &st) == 0 && (st.st_mode & 07777) == r.mode;
    if (!ok && errno == 0)
        errno = EPERM;
    return ok;
}

void drop_named(int fd, int dir, const std::string& temp)
{
    const int e = errno;
    close(fd);
    unlinkat(dir, temp.c_str(), 0);
    clear_pending_removal();
    errno = e;
}

// A named temporary file, made and prepared, registered for removal while
// it exists; -1 with errno.
int open_named_temp(const Replacement& r, std::string& temp)
{
    const int fd = create_temp(*r.calls, r.dir, r.name, temp);
    if (fd < 0)
        return -1;
    if (!set_pending_removal(r.dir, temp)) {
        errno = ENAMETOOLONG;
        drop_named(fd, r.dir, temp);
        return -1;
    }
    if (!prepared(fd, r)) {
        drop_named(fd, r.dir, temp);
        return -1;
    }
    return fd;
}

// A file with no name (O_TMPFILE) can be linked into its folder later.
bool unnamed_files_link()
{
    return geteuid() == 0 || access("/proc/self/fd", F_OK) == 0;
}

// The temporary file of a save by rename. Nothing named is left beside the
// chosen file until the commit: the file is made without a name where the
// file system can, else a named one is made, checked and removed at once,
// and made again at the commit.
bool open_temp(Replacement& r)
{
    int fd = unnamed_files_link() ? r.calls->open_at(r.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        if (!prepared(fd, r)) {
            const int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        r.fd = fd;
        return true;
    }
    if (unnamed_files_link() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;  // the folder refuses any new file
    SignalsHeld held;
    std::string temp;
    fd = open_named_temp(r, temp);
    if (fd < 0)
        return false;
    drop_named(fd, r.dir, temp);
    return true;
}

// The chosen file itself, checked to be the one looked at.
bool open_in_place(const Place& p, const struct stat& old, Replacement& r)
{
    const int fd = r.calls->open_at(p.dir, p.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
        close(fd);
        errno = EAGAIN;
        return false;
    }
    r.fd = fd;
    r.in_place = true;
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
    r.give_owner = true;
    r.owner = st.st_uid;
    r.group = st.st_gid;
    r.mode = kept_mode(st);
    if (rename_keeps_it(p, st, *r.calls) && open_temp(r))
        return true;
    return open_in_place(p, st, r);
}

bool begin(const std::string& chosen, Place& p, Replacement& r)
{
    struct stat st {};
    bool exists = false;
    Refusal refusal;
    if (!find_file(chosen, p, st, exists, *r.calls, refusal)) {
        r.refused = refusal.why;
        return false;
    }
    if (exists && !writable(p, st, r))
        return false;
    // The temporary file is made in the folder the file really lives in.
    r.dir = p.dir;
    r.name = p.name;
    if (exists)
        return open_existing(p, st, r);
    r.mode = new_file_mode();
    return open_temp(r);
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

// The unnamed temporary file gets a name beside the chosen one.
bool named(Replacement& r)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temp_name(r.name);
        if (r.calls->link(r.fd, r.dir, temp.c_str()) == 0) {
            r.temp_name = temp;
            set_pending_removal(r.dir, temp);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool write_and_rename(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const bool unnamed = r.fd >= 0;
    if (!unnamed && (r.fd = open_named_temp(r, r.temp_name)) < 0)
        return false;
    bool ok = reserved(calls, r.fd, image.size) && write_all(calls, r.fd, image.data, image.size) &&
              kept_set_id(r) && calls.fsync(r.fd) == 0 && (!unnamed || named(r));
    ok = calls.close(r.fd) == 0 && ok;
    ok = ok && calls.rename(r.dir, r.temp_name.c_str(), r.name.c_str()) == 0;
    if (!ok && !r.temp_name.empty()) {
        const int e = errno;
        unlinkat(r.dir, r.temp_name.c_str(), 0);
        errno = e;
    }
    clear_pending_removal();
    return ok;
}

// The file cut back to the length it had, where a failed growth changed it.
void restore_length(Replacement& r, off_t length)
{
    const int e = errno;
    struct stat st {};
    if (fstat(r.fd, &st) == 0 && st.st_size != length)
        r.calls->ftruncate(r.fd, length);
    errno = e;
}

// Without room reserved by the file system, the file grows by the part of
// the image past its old end, written first; the old bytes stay as they
// are until that has worked.
bool grown_by_the_tail(Replacement& r, off_t old_length)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const auto old = static_cast<std::size_t>(old_length);
    const bool ok = calls.seek(r.fd, old_length) == old_length &&
                    write_all(calls, r.fd, image.data + old, image.size - old) && calls.seek(r.fd, 0) == 0;
    if (!ok)
        restore_length(r, old_length);
    return ok;
}

// Before the first byte of the image replaces an old one: the whole image
// within the file size limit, and room for it on the disk, the file grown
// to its new length where that is longer. False, the file as it was, where
// that cannot be made sure. `head`: how much of the image is still to be
// written from its start.
bool room_in_place(Replacement& r, const struct stat& st, std::size_t& head)
{
    SaveCalls& calls = *r.calls;
    const std::size_t size = r.image->size;
    head = size;
    const rlim_t limit = calls.file_size_limit();
    if (limit != RLIM_INFINITY && size > limit) {
        errno = EFBIG;
        return false;
    }
    const auto length = static_cast<off_t>(size);
    if (length <= st.st_size)
        return reserved(calls, r.fd, size);
    if (calls.grow(r.fd, length) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        restore_length(r, st.st_size);
        return false;
    }
    head = static_cast<std::size_t>(st.st_size);
    return grown_by_the_tail(r, st.st_size);
}

bool write_in_place(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    struct stat st {};
    std::size_t head = 0;
    bool ok = fstat(r.fd, &st) == 0 && room_in_place(r, st, head);
    // Root's set-ID bits go before the new contents arrive. Another user
    // cannot change them, but for that writer the kernel clears them itself.
    if (ok && (st.st_mode & 07777) != r.mode && fchmod(r.fd, r.mode) != 0)
        ok = errno == EPERM && geteuid() != 0;
    if (ok && !write_all(calls, r.fd, image.data, head)) {
        restore_length(r, st.st_size);  // the image's first part over the old contents, nothing past them
        ok = false;
    }
    ok = ok && calls.ftruncate(r.fd, static_cast<off_t>(image.size)) == 0 && kept_set_id(r) && calls.fsync(r.fd) == 0;
    const int e = errno;
    const bool closed = calls.close(r.fd) == 0;
    if (!ok)
        errno = e;  // the step that failed says why
    return ok && closed;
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
    if (r.dir >= 0)
        p.release();  // the same folder, which r now holds
    if (!begun) {
        const int e = errno;
        if (r.fd >= 0)
            close(r.fd);
        r.fd = -1;
        close_folder(r);
        errno = e;
        return false;
    }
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
    if (!ok || r.dir < 0 || (r.in_place && r.fd < 0) || r.image == nullptr || r.calls == nullptr) {
        const int e = errno;
        abandon_replacement(r);
        errno = e;
        return false;
    }
    {
        SignalsHeld held;
        ok = r.in_place ? write_in_place(r) : write_and_rename(r);
    }
    const int e = errno;
    r.fd = -1;
    r.temp_name.clear();
    r.image.reset();
    close_folder(r);
    errno = e;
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
    r.temp_name.clear();
    r.image.reset();
    close_folder(r);
}

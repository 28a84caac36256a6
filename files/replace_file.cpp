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
#include <unistd.h>

#include "files/errno_result.h"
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
    if (errno_result(r.calls->access_at(p.dir.get(), p.name.c_str(), W_OK)) != 0)
        return false;
    Refusal refusal;
    if (!owner_allowed(p, st, *r.calls, refusal)) {
        r.refused = refusal.why;
        return false;
    }
    struct stat folder {};
    if (errno_result(r.calls->stat_at(p.dir.get(), "", &folder, AT_EMPTY_PATH)) != 0)
        return false;
    if (shared(folder) && st.st_nlink != 1)
        return refuse(r, kLinkedFile, EACCES);
    return true;
}

bool proc_fds_missing(SaveCalls& calls) { return calls.access_at(AT_FDCWD, "/proc/self/fd", F_OK) != 0; }

// Through the folder held open; by the folder's path where /proc is missing.
bool has_access_list(const Replacement& r, const std::string& folder)
{
    constexpr const char* kAcl = "system.posix_acl_access";
    const std::string held = "/proc/self/fd/" + std::to_string(r.dir.get()) + "/" + r.name;
    const ssize_t size = r.calls->attribute_size(held.c_str(), kAcl);
    if (size > 0)
        return true;
    return size == -ENOENT && proc_fds_missing(*r.calls) &&
           r.calls->attribute_size((folder + "/" + r.name).c_str(), kAcl) > 0;
}

// Whether a new file renamed over the name would be the same file to its
// users: no other links, no access list, a folder that lets it be renamed.
bool rename_keeps_it(const Replacement& r, const std::string& folder_path, const struct stat& st)
{
    if (st.st_nlink != 1 || has_access_list(r, folder_path))
        return false;
    struct stat folder {};
    if (r.calls->stat_at(r.dir.get(), "", &folder, AT_EMPTY_PATH) != 0)
        return false;
    const uid_t me = geteuid();
    return !(folder.st_mode & S_ISVTX) || me == 0 || me == st.st_uid || me == folder.st_uid;
}

// A named temporary file of its own in `dir`, never an existing name or a link.
UniqueFd create_temp(SaveCalls& calls, int dir, const std::string& name, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = temp_name(name);
        const int fd = calls.open_at(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd != -EEXIST)
            return UniqueFd(errno_result(fd));
    }
    errno = EEXIST;
    return UniqueFd();
}

// The temporary file given the old file's owner and group (when there is
// one), then its mode.
bool prepared(int fd, const Replacement& r)
{
    int rc = r.give_owner ? r.calls->fchown(fd, r.owner, r.group) : 0;
    if (rc == 0)
        rc = r.calls->fchmod(fd, r.mode);
    struct stat st {};
    if (rc == 0)
        rc = r.calls->fstat(fd, &st);
    if (rc == 0 && (st.st_mode & 07777) != r.mode)
        rc = -EPERM;
    return errno_result(rc) == 0;
}

void drop_named(UniqueFd fd, const Replacement& r, const std::string& temp)
{
    const int e = errno;
    fd.reset();
    r.calls->unlink_at(r.dir.get(), temp.c_str());
    clear_pending_removal();
    errno = e;
}

// A named temporary file, made and prepared, registered for removal while
// it exists; none with errno.
UniqueFd open_named_temp(const Replacement& r, std::string& temp)
{
    UniqueFd fd = create_temp(*r.calls, r.dir.get(), r.name, temp);
    if (!fd.valid())
        return fd;
    if (!set_pending_removal(r.dir.get(), temp)) {
        errno = ENAMETOOLONG;
        drop_named(std::move(fd), r, temp);
        return UniqueFd();
    }
    if (!prepared(fd.get(), r)) {
        drop_named(std::move(fd), r, temp);
        return UniqueFd();
    }
    return fd;
}

// A file with no name (O_TMPFILE) can be linked into its folder later.
bool unnamed_files_link(SaveCalls& calls)
{
    return geteuid() == 0 || !proc_fds_missing(calls);
}

// The temporary file of a save by rename. Nothing named is left beside the
// chosen file until the commit: the file is made without a name where the
// file system can, else a named one is made, checked and removed at once,
// and made again at the commit.
bool open_temp(Replacement& r)
{
    const bool unnamed = unnamed_files_link(*r.calls);
    if (unnamed) {
        const int fd = r.calls->open_at(r.dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            UniqueFd temp(fd);
            if (!prepared(temp.get(), r))
                return false;
            r.fd = std::move(temp);
            return true;
        }
        if (fd != -EOPNOTSUPP && fd != -EISDIR && fd != -EINVAL)
            return errno_result(fd) == 0;  // the folder refuses any new file
    }
    SignalsHeld held;
    std::string temp;
    UniqueFd fd = open_named_temp(r, temp);
    if (!fd.valid())
        return false;
    drop_named(std::move(fd), r, temp);
    return true;
}

// The chosen file itself, checked to be the one looked at.
bool open_in_place(const struct stat& old, Replacement& r)
{
    UniqueFd fd(errno_result(
        r.calls->open_at(r.dir.get(), r.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)));
    if (!fd.valid())
        return false;
    struct stat st {};
    if (r.calls->fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev ||
        st.st_ino != old.st_ino) {
        errno = EAGAIN;
        return false;
    }
    r.fd = std::move(fd);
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
bool open_existing(const std::string& folder, const struct stat& st, Replacement& r)
{
    r.give_owner = true;
    r.owner = st.st_uid;
    r.group = st.st_gid;
    r.mode = kept_mode(st);
    if (rename_keeps_it(r, folder, st) && open_temp(r))
        return true;
    return open_in_place(st, r);
}

bool begin(const std::string& chosen, Replacement& r)
{
    Place p;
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
    r.dir = std::move(p.dir);
    r.name = p.name;
    if (exists)
        return open_existing(p.folder, st, r);
    r.mode = new_file_mode();
    return open_temp(r);
}

bool write_all(SaveCalls& calls, int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = errno_result(calls.write(fd, data, size));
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
    if (size == 0)
        return true;
    const int rc = calls.reserve(fd, static_cast<off_t>(size));
    if (rc == 0 || rc == -EOPNOTSUPP || rc == -ENOSYS)  // the file system cannot; the writes will tell
        return true;
    return errno_result(rc) == 0;
}

// A write by anyone but root clears the set-ID bits; the owner gets them
// back, for anyone else they stay cleared.
bool kept_set_id(const Replacement& r)
{
    if ((r.mode & kSetId) == 0)
        return true;
    const int rc = r.calls->fchmod(r.fd.get(), r.mode);
    if (rc == 0 || (rc == -EPERM && geteuid() != 0))
        return true;
    return errno_result(rc) == 0;
}

// The unnamed temporary file gets a name beside the chosen one.
bool named(Replacement& r)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temp_name(r.name);
        const int rc = r.calls->link(r.fd.get(), r.dir.get(), temp.c_str());
        if (rc == 0) {
            r.temp_name = temp;
            set_pending_removal(r.dir.get(), temp);
            return true;
        }
        if (rc != -EEXIST)
            return errno_result(rc) == 0;
    }
    errno = EEXIST;
    return false;
}

bool write_and_rename(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const bool unnamed = r.fd.valid();
    if (!unnamed && !(r.fd = open_named_temp(r, r.temp_name)).valid())
        return false;
    const int fd = r.fd.get();
    bool ok = reserved(calls, fd, image.size) && write_all(calls, fd, image.data, image.size) && kept_set_id(r) &&
              errno_result(calls.fsync(fd)) == 0 && (!unnamed || named(r));
    ok = errno_result(r.fd.close_by(calls)) == 0 && ok;
    ok = ok && errno_result(calls.rename(r.dir.get(), r.temp_name.c_str(), r.name.c_str())) == 0;
    if (!ok && !r.temp_name.empty()) {
        const int e = errno;
        calls.unlink_at(r.dir.get(), r.temp_name.c_str());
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
    if (r.calls->fstat(r.fd.get(), &st) == 0 && st.st_size != length)
        r.calls->ftruncate(r.fd.get(), length);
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
    const int fd = r.fd.get();
    const bool ok = errno_result(calls.seek(fd, old_length)) == old_length &&
                    write_all(calls, fd, image.data + old, image.size - old) && errno_result(calls.seek(fd, 0)) == 0;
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
        return reserved(calls, r.fd.get(), size);
    const int rc = calls.grow(r.fd.get(), length);
    if (rc == 0)
        return true;
    if (rc != -EOPNOTSUPP && rc != -ENOSYS) {
        restore_length(r, st.st_size);
        return errno_result(rc) == 0;
    }
    head = static_cast<std::size_t>(st.st_size);
    return grown_by_the_tail(r, st.st_size);
}

bool write_in_place(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const int fd = r.fd.get();
    struct stat st {};
    std::size_t head = 0;
    bool ok = errno_result(calls.fstat(fd, &st)) == 0 && room_in_place(r, st, head);
    // Root's set-ID bits go before the new contents arrive. Another user
    // cannot change them, but for that writer the kernel clears them itself.
    if (ok && (st.st_mode & 07777) != r.mode) {
        const int rc = calls.fchmod(fd, r.mode);
        ok = rc == 0 || (rc == -EPERM && geteuid() != 0);
        if (!ok)
            errno_result(rc);
    }
    if (ok && !write_all(calls, fd, image.data, head)) {
        restore_length(r, st.st_size);  // the image's first part over the old contents, nothing past them
        ok = false;
    }
    ok = ok && errno_result(calls.ftruncate(fd, static_cast<off_t>(image.size))) == 0 && kept_set_id(r) &&
         errno_result(calls.fsync(fd)) == 0;
    const int e = errno;
    const bool closed = errno_result(r.fd.close_by(calls)) == 0;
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
    if (!begin(chosen, r)) {
        r.fd.reset();
        r.dir.reset();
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
    if (!ok || !r.dir.valid() || (r.in_place && !r.fd.valid()) || r.image == nullptr || r.calls == nullptr) {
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
    r.fd.reset();
    r.temp_name.clear();
    r.image.reset();
    r.dir.reset();
    errno = e;
    return ok;
}

void abandon_replacement(Replacement& r)
{
    if (r.file != nullptr)
        std::fclose(r.file);
    r.file = nullptr;
    r.fd.reset();
    if (!r.temp_name.empty()) {
        SignalsHeld held;
        r.calls->unlink_at(r.dir.get(), r.temp_name.c_str());
        clear_pending_removal();
    }
    r.temp_name.clear();
    r.image.reset();
    r.dir.reset();
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/errno_result.h"
#include "files/save_policy.h"
#include "files/save_writes.h"

namespace {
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
        return room_reserved(calls, r.fd.get(), size);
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
}  // namespace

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

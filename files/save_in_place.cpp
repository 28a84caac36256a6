// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_in_place.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "files/save_policy.h"
#include "files/save_writes.h"

namespace {
// The file cut back to the length it had, where a failed growth changed it.
void restore_length(Replacement& r, off_t length)
{
    struct stat st {};
    if (r.calls->fstat(r.fd.get(), &st) == 0 && st.st_size != length)
        r.calls->ftruncate(r.fd.get(), length);
}

Error seek_to(SaveCalls& calls, int fd, off_t offset)
{
    const off_t at = calls.seek(fd, offset);
    if (at < 0)
        return Error::from_rc(at);
    return at == offset ? Error() : Error(EIO);
}

// Without room reserved by the file system, the file grows by the part of
// the image past its old end, written first; the old bytes stay as they
// are until that has worked.
Error grown_by_the_tail(Replacement& r, off_t old_length)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const auto old = static_cast<std::size_t>(old_length);
    const int fd = r.fd.get();
    Error error = seek_to(calls, fd, old_length);
    if (error.ok())
        error = write_all(calls, fd, image.data + old, image.size - old);
    if (error.ok())
        error = seek_to(calls, fd, 0);
    if (error.failed())
        restore_length(r, old_length);
    return error;
}

// Before the first byte of the image replaces an old one: the whole image
// within the file size limit, and room for it on the disk, the file grown
// to its new length where that is longer. A failure, the file as it was,
// where that cannot be made sure. `head`: how much of the image is still
// to be written from its start.
Error room_in_place(Replacement& r, const struct stat& st, std::size_t& head)
{
    SaveCalls& calls = *r.calls;
    const std::size_t size = r.image->size;
    head = size;
    const rlim_t limit = calls.file_size_limit();
    if (limit != RLIM_INFINITY && size > limit)
        return Error(EFBIG);
    const auto length = static_cast<off_t>(size);
    if (length <= st.st_size)
        return room_reserved(calls, r.fd.get(), size);
    const int rc = calls.grow(r.fd.get(), length);
    if (rc == 0)
        return {};
    if (rc != -EOPNOTSUPP && rc != -ENOSYS) {
        restore_length(r, st.st_size);
        return Error::from_rc(rc);
    }
    head = static_cast<std::size_t>(st.st_size);
    return grown_by_the_tail(r, st.st_size);
}
}  // namespace

Error open_in_place(const struct stat& old, Replacement& r)
{
    Result<UniqueFd> fd =
        held_fd(*r.calls, r.calls->open_at(r.dir.get(), r.name.c_str(),
                                           O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok())
        return fd.error;
    struct stat st {};
    if (r.calls->fstat(fd.value.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev ||
        st.st_ino != old.st_ino)
        return Error(EAGAIN);
    r.fd = std::move(fd.value);
    r.in_place = true;
    r.mode = kept_mode(st);
    return {};
}

Error write_in_place(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const int fd = r.fd.get();
    struct stat st {};
    std::size_t head = 0;
    Error error = Error::from_rc(calls.fstat(fd, &st));
    if (error.ok())
        error = room_in_place(r, st, head);
    // Root's set-ID bits go before the new contents arrive. Another user
    // cannot change them, but for that writer the kernel clears them itself.
    if (error.ok() && (st.st_mode & 07777) != r.mode)
        error = mode_set(calls, fd, r.mode);
    if (error.ok()) {
        error = write_all(calls, fd, image.data, head);
        if (error.failed())
            restore_length(r, st.st_size);  // the image's first part over the old contents, nothing past them
    }
    if (error.ok())
        error = Error::from_rc(calls.ftruncate(fd, static_cast<off_t>(image.size)));
    if (error.ok())
        error = kept_set_id(r);
    if (error.ok())
        error = Error::from_rc(calls.fsync(fd));
    Error closed = Error::from_rc(r.fd.close_by(calls));
    return error.failed() ? error : closed;  // the step that failed says why
}

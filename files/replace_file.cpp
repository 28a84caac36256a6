// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/replace_file.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "files/name_walk.h"
#include "files/save_by_rename.h"
#include "files/save_in_place.h"
#include "files/save_policy.h"
#include "files/temp_file.h"
#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
Error open_image(Replacement& r)
{
    r.image = std::make_unique<SaveImageBuffer>();
    r.file = open_memstream(&r.image->data, &r.image->size);
    return r.file != nullptr ? Error() : Error::from_errno();
}

// Begins the save of an existing regular file: by rename where that keeps
// the file as it is, otherwise in place.
Error open_existing(const std::string& folder, const struct stat& st, Replacement& r)
{
    r.give_owner = true;
    r.owner = st.st_uid;
    r.group = st.st_gid;
    r.mode = kept_mode(st);
    if (rename_keeps_it(r, folder, st) && open_temp(r).ok())
        return {};
    return open_in_place(st, r);
}

Error begin(const std::string& chosen, Replacement& r)
{
    Place p;
    struct stat st {};
    bool exists = false;
    if (Error e = find_file(chosen, p, st, exists, *r.calls); e.failed())
        return e;
    if (exists)
        if (Error e = may_replace(p, st, r); e.failed())
            return e;
    // The temporary file is made in the folder the file really lives in.
    r.dir = std::move(p.dir);
    r.name = p.name;
    if (exists)
        return open_existing(p.folder, st, r);
    r.new_name = true;
    r.mode = new_file_mode();
    return open_temp(r);
}

// The empty file reserve_name made goes, if it is still there.
void drop_reservation(Replacement& r)
{
    if (!r.reserved)
        return;
    r.reserved = false;
    struct stat st {};
    SignalsHeld held;
    if (r.calls->stat_at(r.dir.get(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == r.reserved_dev &&
        st.st_ino == r.reserved_ino && st.st_size == 0)
        r.calls->unlink_at(r.dir.get(), r.name.c_str());
    clear_pending_removal();
}
}  // namespace

Error open_replacement(const std::string& chosen, Replacement& r, SaveCalls& calls)
{
    r = Replacement{};
    r.calls = &calls;
    if (chosen.empty() || chosen.back() == '/')
        return Error(EISDIR);
    if (Error e = begin(chosen, r); e.failed()) {
        r.fd.reset();
        r.dir.reset();
        return e;
    }
    if (Error e = open_image(r); e.failed()) {
        abandon_replacement(r);
        return e;
    }
    return {};
}

Error reserve_name(Replacement& r)
{
    struct stat folder {};
    if (!r.new_name || r.reserved || !r.dir.valid())
        return {};
    if (Error e = Error::from_rc(r.calls->stat_at(r.dir.get(), "", &folder, AT_EMPTY_PATH)); e.failed())
        return e;
    if (!shared(folder))
        return {};
    SignalsHeld held;
    const Result<UniqueFd> fd =
        held_fd(*r.calls, r.calls->open_at(r.dir.get(), r.name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok())
        return fd.error;
    struct stat st {};
    if (Error e = Error::from_rc(r.calls->fstat(fd.value.get(), &st)); e.failed()) {
        r.calls->unlink_at(r.dir.get(), r.name.c_str());
        return e;
    }
    r.reserved = true;
    r.reserved_dev = st.st_dev;
    r.reserved_ino = st.st_ino;
    set_pending_removal(r.dir.get(), r.name);
    return {};
}

Error commit_replacement(Replacement& r)
{
    if (r.file == nullptr)
        return Error(EBADF);
    Error error = std::fflush(r.file) == 0 && !std::ferror(r.file) ? Error() : Error::from_errno();
    if (std::fclose(r.file) != 0)
        error = Error::from_errno();
    r.file = nullptr;
    if (error.ok() && (!r.dir.valid() || (r.in_place && !r.fd.valid()) || r.image == nullptr || r.calls == nullptr))
        error = Error(EBADF);  // no save was begun
    if (error.failed()) {
        abandon_replacement(r);
        return error;
    }
    {
        SignalsHeld held;
        error = r.in_place ? write_in_place(r) : write_and_rename(r);
    }
    if (error.ok())
        r.reserved = false;  // the image has the name now
    drop_reservation(r);
    r.fd.reset();
    r.temp_name.clear();
    r.image.reset();
    r.dir.reset();
    return error;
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
    drop_reservation(r);
    r.image.reset();
    r.dir.reset();
}

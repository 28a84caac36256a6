// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/replace_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/name_walk.h"
#include "files/save_by_rename.h"
#include "files/save_in_place.h"
#include "files/save_policy.h"
#include "files/temp_file.h"
#include "platform/pending_removal.h"
#include "platform/signals_held.h"

namespace {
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
    if (exists && !may_replace(p, st, r))
        return false;
    // The temporary file is made in the folder the file really lives in.
    r.dir = std::move(p.dir);
    r.name = p.name;
    if (exists)
        return open_existing(p.folder, st, r);
    r.mode = new_file_mode();
    return open_temp(r);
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

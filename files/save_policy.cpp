// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_policy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {
// Through the folder held open; by the folder's path where /proc is missing.
bool has_access_list(const Replacement& r, const std::string& folder)
{
    constexpr const char* kAcl = "system.posix_acl_access";
    const std::string held = "/proc/self/fd/" + std::to_string(r.dir.get()) + "/" + r.name;
    // A size above 0 means there is a list. ENOENT alone does not tell a missing file from a
    // missing /proc, so the path is tried only once /proc is known to be missing.
    const ssize_t size = r.calls->attribute_size(held.c_str(), kAcl);
    if (size > 0)
        return true;
    return size == -ENOENT && proc_fds_missing(*r.calls) &&
           r.calls->attribute_size((folder + "/" + r.name).c_str(), kAcl) > 0;
}
}  // namespace

mode_t new_file_mode()
{
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

mode_t kept_mode(const struct stat& st)
{
    // A root-owned file of mode 04755 ends as 0755; a root group is enough to clear the bits too.
    const mode_t mode = st.st_mode & 07777;
    return st.st_uid == 0 || st.st_gid == 0 ? mode & ~kSetId : mode;
}

Error may_replace(const Place& p, const struct stat& st, const Replacement& r)
{
    if (S_ISDIR(st.st_mode))
        return Error(EISDIR);
    if (!S_ISREG(st.st_mode))  // a pipe or a device cannot be replaced by a file
        return not_regular();
    if ((st.st_mode & 0222) == 0)  // read-only also for root
        return Error(EACCES);
    if (Error e = Error::from_rc(r.calls->access_at(p.dir.get(), p.name.c_str(), W_OK)); e.failed())
        return e;
    return file_allowed(p, st, Owners::Trusted, *r.calls);
}

bool proc_fds_missing(SaveCalls& calls) { return calls.access_at(AT_FDCWD, "/proc/self/fd", F_OK) != 0; }

bool rename_keeps_it(const Replacement& r, const std::string& folder_path, const struct stat& st)
{
    if (st.st_nlink != 1 || has_access_list(r, folder_path))
        return false;
    struct stat folder {};
    if (r.calls->stat_at(r.dir.get(), "", &folder, AT_EMPTY_PATH) != 0)
        return false;
    const uid_t me = geteuid();
    // In a sticky folder only root, the file's owner or the folder's owner may rename over a file.
    return !(folder.st_mode & S_ISVTX) || me == 0 || me == st.st_uid || me == folder.st_uid;
}

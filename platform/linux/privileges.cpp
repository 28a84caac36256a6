// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/privileges.h"

#include <sys/prctl.h>

#include <cerrno>
#include <string>

namespace {
// The failure of a step, the system's word for it after `what`.
Error step_failed(int rc, const std::string& what) { return Error(-rc, what + ": " + Error::from_rc(rc).text()); }

Error drop_ids(IdentityCalls& ids)
{
    const uid_t uid = ids.getuid();
    const gid_t gid = ids.getgid();
    if (ids.geteuid() == uid && ids.getegid() == gid)
        return {};
    if (const int r = ids.setresgid(gid, gid, gid); r != 0)
        return step_failed(r, "cannot give up the set-group-ID privilege");
    if (const int r = ids.setresuid(uid, uid, uid); r != 0)
        return step_failed(r, "cannot give up the set-user-ID privilege");
    gid_t rg = 0, eg = 0, sg = 0;
    if (ids.getresgid(rg, eg, sg) != 0 || rg != gid || eg != gid || sg != gid)
        return Error(EPERM, "cannot give up the set-group-ID privilege");
    uid_t ru = 0, eu = 0, su = 0;
    if (ids.getresuid(ru, eu, su) != 0 || ru != uid || eu != uid || su != uid)
        return Error(EPERM, "cannot give up the set-user-ID privilege");
    return {};
}

bool no_capabilities(const __user_cap_data_struct sets[2])
{
    for (int i = 0; i < 2; ++i)
        if (sets[i].permitted != 0 || sets[i].effective != 0 || sets[i].inheritable != 0)
            return false;
    return true;
}

// The three sets as the kernel has them now: 0, or -errno when it will not say.
int read_capabilities(CapabilityCalls& caps, __user_cap_data_struct sets[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return caps.capget(header, sets);
}

Error drop_capabilities(IdentityCalls& ids, CapabilityCalls& caps)
{
    if (ids.getuid() == 0)
        return {};
    __user_cap_data_struct sets[2]{};
    if (const int r = read_capabilities(caps, sets); r != 0)
        return step_failed(r, "cannot read the capabilities");
    if (no_capabilities(sets))
        return {};
    // EINVAL: a kernel without ambient capabilities, so there are none.
    if (const int r = caps.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0); r != 0 && r != -EINVAL)
        return step_failed(r, "cannot give up the ambient capabilities");
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    const __user_cap_data_struct none[2]{};
    if (const int r = caps.capset(header, none); r != 0)
        return step_failed(r, "cannot give up the capabilities");
    // With the permitted set empty the kernel keeps the ambient set empty too.
    if (read_capabilities(caps, sets) != 0 || !no_capabilities(sets))
        return Error(EPERM, "cannot give up the capabilities");
    return {};
}
}  // namespace

Error drop_privileges(IdentityCalls& ids, CapabilityCalls& caps)
{
    if (Error e = drop_ids(ids); e.failed())
        return e;
    return drop_capabilities(ids, caps);
}

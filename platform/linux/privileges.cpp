// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/privileges.h"

#include <sys/prctl.h>

#include <cerrno>

#include "platform/linux/port_backend.h"

namespace {
std::string drop_ids(SysCalls& sys)
{
    const uid_t uid = sys.getuid();
    const gid_t gid = sys.getgid();
    if (sys.geteuid() == uid && sys.getegid() == gid)
        return {};
    if (const int r = sys.setresgid(gid, gid, gid); r != 0)
        return "cannot give up the set-group-ID privilege: " + errno_text(r);
    if (const int r = sys.setresuid(uid, uid, uid); r != 0)
        return "cannot give up the set-user-ID privilege: " + errno_text(r);
    gid_t rg = 0, eg = 0, sg = 0;
    if (sys.getresgid(rg, eg, sg) != 0 || rg != gid || eg != gid || sg != gid)
        return "cannot give up the set-group-ID privilege";
    uid_t ru = 0, eu = 0, su = 0;
    if (sys.getresuid(ru, eu, su) != 0 || ru != uid || eu != uid || su != uid)
        return "cannot give up the set-user-ID privilege";
    return {};
}

bool no_capabilities(const __user_cap_data_struct caps[2])
{
    for (int i = 0; i < 2; ++i)
        if (caps[i].permitted != 0 || caps[i].effective != 0 || caps[i].inheritable != 0)
            return false;
    return true;
}

// The three sets as the kernel has them now; false when it will not say.
bool read_capabilities(SysCalls& sys, __user_cap_data_struct caps[2], int& error)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    error = sys.capget(header, caps);
    return error == 0;
}

std::string drop_capabilities(SysCalls& sys)
{
    if (sys.getuid() == 0)
        return {};
    __user_cap_data_struct caps[2]{};
    int r = 0;
    if (!read_capabilities(sys, caps, r))
        return "cannot read the capabilities: " + errno_text(r);
    if (no_capabilities(caps))
        return {};
    // EINVAL: a kernel without ambient capabilities, so there are none.
    if (r = sys.prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0); r != 0 && r != -EINVAL)
        return "cannot give up the ambient capabilities: " + errno_text(r);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    const __user_cap_data_struct none[2]{};
    if (r = sys.capset(header, none); r != 0)
        return "cannot give up the capabilities: " + errno_text(r);
    // With the permitted set empty the kernel keeps the ambient set empty too.
    if (!read_capabilities(sys, caps, r) || !no_capabilities(caps))
        return "cannot give up the capabilities";
    return {};
}
}  // namespace

std::string drop_privileges(SysCalls& sys)
{
    if (std::string why = drop_ids(sys); !why.empty())
        return why;
    return drop_capabilities(sys);
}

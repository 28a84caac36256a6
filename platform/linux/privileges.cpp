#include "platform/linux/privileges.h"

#include "platform/linux/port_backend.h"

std::string drop_privileges(SysCalls& sys)
{
    const uid_t uid = sys.getuid();
    const gid_t gid = sys.getgid();
    if (sys.geteuid() == uid && sys.getegid() == gid)
        return {};
    if (const int r = sys.setresgid(gid, gid, gid); r != 0)
        return "cannot give up the set-group-ID privilege: " + errno_text(r);
    if (const int r = sys.setresuid(uid, uid, uid); r != 0)
        return "cannot give up the set-user-ID privilege: " + errno_text(r);
    if (sys.geteuid() != uid || sys.getegid() != gid)
        return "cannot give up the set-user-ID privilege";
    return {};
}

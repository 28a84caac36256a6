// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/user_lookup.h"

#include <cerrno>

#include "platform/linux/parport_map.h"

namespace {
Error step_failed(int rc, const std::string& what) { return Error(-rc, what + ": " + Error::from_rc(rc).text()); }

bool any_effective(const __user_cap_data_struct sets[2]) { return sets[0].effective != 0 || sets[1].effective != 0; }

// The effective capabilities set aside for the lookup, and taken up again.
class EffectiveAside {
public:
    EffectiveAside(CapabilityCalls& caps, const std::string& device) : caps_(caps), device_(device) {}

    Error set_aside()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (const int r = caps_.capget(header, held_); r != 0)
            return step_failed(r, "cannot read the capabilities to look up " + device_);
        if (!any_effective(held_))
            return {};
        __user_cap_data_struct none[2] = {held_[0], held_[1]};
        none[0].effective = none[1].effective = 0;
        if (const int r = caps_.capset(header, none); r != 0)
            return step_failed(r, "cannot set the capabilities aside to look up " + device_);
        aside_ = true;
        return {};
    }

    Error take_back()
    {
        if (!aside_)
            return {};
        aside_ = false;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (const int r = caps_.capset(header, held_); r != 0)
            return step_failed(r, "cannot take back the program's capabilities after looking up " + device_);
        return {};
    }

private:
    CapabilityCalls& caps_;
    const std::string& device_;
    __user_cap_data_struct held_[2]{};
    bool aside_ = false;
};
}  // namespace

Result<UniqueFd> look_up_as_user(NodeCalls& nodes, IdentityCalls& ids, CapabilityCalls& caps, const std::string& device)
{
    const uid_t uid = ids.getuid();
    const gid_t gid = ids.getgid();
    const bool other_ids = ids.geteuid() != uid || ids.getegid() != gid;
    EffectiveAside effective(caps, device);
    if (uid != 0)
        if (Error e = effective.set_aside(); e.failed())
            return e;
    if (other_ids) {
        if (const int r = ids.set_fs_ids(uid, gid); r != 0) {
            (void)effective.take_back();
            return step_failed(r, "cannot take the user's identity to look up " + device);
        }
    }
    const int fd = nodes.open_path(device.c_str());
    UniqueFd found(fd, &nodes);
    if (other_ids) {
        if (const int r = ids.set_fs_ids(ids.geteuid(), ids.getegid()); r != 0)
            return step_failed(r, "cannot take back the program's identity after looking up " + device);
    }
    if (Error e = effective.take_back(); e.failed())
        return e;
    if (fd == -ENOENT)
        return Error(ENOENT, device + " does not exist: lpterm --list shows the ports there are (" + kLoadDrivers +
                                 " loads their drivers)");
    if (fd < 0)
        return Error(-fd, device + ": " + Error::from_rc(fd).text());
    return found;
}

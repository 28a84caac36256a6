// SPDX-License-Identifier: GPL-2.0-or-later
// Runs inside the QEMU guest: gives the file named on the command line the
// file capability cap_sys_rawio+ep, by writing its security.capability
// attribute (revision 2: permitted and effective, nothing inheritable).
// The guest's initramfs keeps no attributes, so this is done there.
#include <endian.h>
#include <linux/capability.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    vfs_cap_data caps{};
    caps.magic_etc = htole32(VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE);
    caps.data[0].permitted = htole32(1u << CAP_SYS_RAWIO);
    if (setxattr(argv[1], "security.capability", &caps, XATTR_CAPS_SZ_2, 0) != 0) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_by_rename.h"

#include <cerrno>

#include "files/errno_result.h"
#include "files/save_writes.h"
#include "files/temp_file.h"
#include "platform/pending_removal.h"

bool write_and_rename(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const bool unnamed = r.fd.valid();
    if (!unnamed && !(r.fd = open_named_temp(r, r.temp_name)).valid())
        return false;
    const int fd = r.fd.get();
    bool ok = room_reserved(calls, fd, image.size) && write_all(calls, fd, image.data, image.size) && kept_set_id(r) &&
              errno_result(calls.fsync(fd)) == 0 && (!unnamed || temp_named(r));
    ok = errno_result(r.fd.close_by(calls)) == 0 && ok;
    ok = ok && errno_result(calls.rename(r.dir.get(), r.temp_name.c_str(), r.name.c_str())) == 0;
    if (!ok && !r.temp_name.empty()) {
        const int e = errno;
        calls.unlink_at(r.dir.get(), r.temp_name.c_str());
        errno = e;
    }
    clear_pending_removal();
    return ok;
}

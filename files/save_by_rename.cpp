// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/save_by_rename.h"

#include <utility>

#include "files/save_writes.h"
#include "files/temp_file.h"
#include "platform/pending_removal.h"

namespace {
// The image in the temporary file `r.fd`, flushed to disk, and the file
// given a name where it has none.
Error written(Replacement& r, bool unnamed)
{
    SaveCalls& calls = *r.calls;
    const SaveImageBuffer& image = *r.image;
    const int fd = r.fd.get();
    Error error = room_reserved(calls, fd, image.size);
    if (error.ok())
        error = write_all(calls, fd, image.data, image.size);
    if (error.ok())
        error = kept_set_id(r);
    if (error.ok())
        error = Error::from_rc(calls.fsync(fd));
    if (error.ok() && unnamed)
        error = temp_named(r);
    return error;
}
}  // namespace

Error write_and_rename(Replacement& r)
{
    SaveCalls& calls = *r.calls;
    const bool unnamed = r.fd.valid();
    if (!unnamed) {
        Result<UniqueFd> temp = open_named_temp(r, r.temp_name);
        if (!temp.ok())
            return temp.error;
        r.fd = std::move(temp.value);
    }
    Error error = written(r, unnamed);
    if (Error closed = Error::from_rc(r.fd.close_by(calls)); closed.failed())
        error = closed;  // a failed close says why, whatever failed before it
    if (error.ok())
        error = Error::from_rc(calls.rename(r.dir.get(), r.temp_name.c_str(), r.name.c_str()));
    if (error.failed() && !r.temp_name.empty())
        calls.unlink_at(r.dir.get(), r.temp_name.c_str());
    clear_pending_removal();
    return error;
}

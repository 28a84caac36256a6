// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload_reception.h"

#include <cstdio>

#include "link/receiver.h"
#include "link/wire.h"
#include "platform/shown_text.h"
#include "terminal/type_file.h"

Fetch receive_upload(Session& s)
{
    s.loop.upload_pending = false;
    receive_block(s.port, s.rx, echo_stream(s));
    end_block(s.port);
    std::fprintf(s.con.out, "\nUpload exit.\n");
    std::fprintf(s.con.out, "%u bytes expected, %u bytes received.\n", static_cast<unsigned>(s.upload.expected_bytes),
                 static_cast<unsigned>(s.rx.rx_count));
    std::fflush(s.con.out);
    if (!block_checksum_ok(s.rx)) {
        std::fprintf(s.con.err, "*** Checksum error ***\nNo file generated.\n");
        if (s.rx.rx_count != 0)
            return Fetch::BadCheck;
        // A script whose last line has no line end never reaches the
        // device: its monitor acts on a carriage return. A CR without an
        // LF after it is dropped, so a script that ends in one has none.
        const std::string script = shown(s.upload.script, s.con.err_style);
        if (s.loop.last_byte == '\r' && s.loop.last_typed != '\r')
            std::fprintf(s.con.err,
                         "*** Nothing came back: '%s' ends with a lone CR, which is no line end (LF or CR LF is); "
                         "its last line never reached the device.\n",
                         script.c_str());
        else
            std::fprintf(s.con.err, "*** Nothing came back: does '%s' end with a line end?\n", script.c_str());
        return Fetch::NoAnswer;
    }
    std::fprintf(s.con.out, "Checksum OK!\n");
    // A block that checks out may still be of another length than the range
    // asks for: a short one would leave the image holding the check bytes and
    // whatever an earlier block left, a long one is memory from elsewhere
    // (a script that asks for another range).
    const unsigned expected = s.upload.expected_bytes;
    const unsigned received = s.rx.rx_count;
    if (received != expected) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Block too %s: %u bytes expected, %u received ***\nNo file generated.\n",
                     received < expected ? "short" : "long", expected, received);
        return received < expected ? Fetch::Short : Fetch::Long;
    }
    return Fetch::Ok;
}

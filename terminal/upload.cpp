// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "link/receiver.h"
#include "link/upload_block.h"
#include "terminal/range_dialog.h"
#include "terminal/type_file.h"
#include "terminal/upload_reception.h"
#include "terminal/upload_save.h"
#include "terminal/upload_script.h"

namespace {
void type_script(Session& s)
{
    std::fputs("\n", s.con.out);
    s.loop.upload_pending = true;
}
}  // namespace

void upload_start(Session& s)
{
    std::fprintf(s.con.out, "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n");
    if (const Error e = open_upload_script(s); e.failed()) {
        report_script_error(s, false, e);
        return;
    }
    s.upload.range_from = 0;
    s.upload.range_to = 0;
    s.upload.expected_bytes = ask_range(s, s.upload.range_from, s.upload.range_to);
    if (s.upload.expected_bytes == 0) {
        std::fclose(s.loop.in_file);
        s.loop.in_file = nullptr;
        std::fprintf(s.con.out, "F4 command terminated by user.\n\n");
        return;
    }
    type_script(s);
}

Error start_upload(Session& s, std::uint16_t first, std::uint16_t last)
{
    std::fprintf(s.con.out, "\nF4 --- UPLOAD PROCEDURE INITIATED.\n\n");
    if (Error e = open_upload_script(s); e.failed())
        return e;
    const BlockRange range = in_order(first, last);
    store_range(s.feed.user_vars, range.first, range.last);
    s.upload.range_from = range.first;
    s.upload.range_to = range.last;
    const std::uint32_t bytes = std::min<std::uint32_t>(block_bytes(range.first, range.last), RX_CAPACITY);
    s.upload.expected_bytes = static_cast<std::uint16_t>(bytes);
    type_script(s);
    return {};
}

void upload_completion(Session& s)
{
    s.upload.fetched = receive_upload(s);
    if (s.upload.fetched != Fetch::Ok || !s.upload.ask_save)
        return;
    save_from_dialog(s, file_dialog(s.con, s.dir, s.menu, s.file_kind, true));
}

Fetch fetch_range(Session& s, std::uint16_t first, std::uint16_t last)
{
    if (const Error e = start_upload(s, first, last); e.failed()) {
        report_script_error(s, true, e);
        return Fetch::NoScript;
    }
    s.upload.ask_save = false;
    s.upload.fetched = Fetch::NoAnswer;
    const Typed typed = type_file(s, [&] { return s.loop.upload_pending; });
    s.upload.ask_save = true;
    return typed.status != 0 ? Fetch::PortLost : s.upload.fetched;
}

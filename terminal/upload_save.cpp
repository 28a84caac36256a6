// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/upload_save.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "files/image_writer.h"
#include "files/replace_file.h"
#include "platform/error.h"
#include "platform/shown_text.h"

Result<ChosenFile> begin_save(const std::string& name)
{
    Result<ChosenFile> opened = open_named_file(name, true);
    if (!opened.ok())
        return opened.error;
    if (Error reserved = reserve_name(opened.value.save); reserved.failed()) {
        abandon_replacement(opened.value.save);
        return reserved;
    }
    return opened;
}

Error save_upload(Session& s, const std::string& name, ChosenFile& chosen)
{
    s.file_kind = classify(name);
    const ImageFormat format = image_format(name);
    const bool records = format == ImageFormat::IntelHex || format == ImageFormat::SRecord;
    return save_image(s, chosen, records ? format : saved_format(s.file_kind));
}

Error save_image(Session& s, ChosenFile& chosen) { return save_image(s, chosen, saved_format(s.file_kind)); }

namespace {
// The image of the received range written into the chosen file and
// committed; else why not. The block stays in s.rx either way.
Error commit_image(Session& s, ChosenFile& chosen, ImageFormat format)
{
    const bool written = chosen.save.file != nullptr &&
                         write_image_as(s.upload.range_from, s.upload.range_to, chosen.save.file, format, s.rx);
    chosen.file = nullptr;
    if (!written) {
        abandon_replacement(chosen.save);
        return Error(EIO, "the system gave no reason");
    }
    return commit_replacement(chosen.save);
}
}  // namespace

Error save_image(Session& s, ChosenFile& chosen, ImageFormat format)
{
    std::fprintf(s.con.out, "Creating file ...");
    std::fflush(s.con.out);
    Error error = commit_image(s, chosen, format);
    if (error.ok())
        std::fprintf(s.con.out, "\nDone.\n\n\n");
    return error;
}

void report_unsaved(const Session& s, const std::string& name, const Error& error)
{
    // Standard output keeps its text; on a terminal the name and the
    // reason come on the line after it.
    std::fprintf(s.con.out, "\n*** got an error status when closing file.\n");
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "*** '%s' was not saved whole: %s.\n", shown(name, s.con.err_style).c_str(),
                 error.text().c_str());
    std::fputs("\n\n", s.con.out);
}

void save_from_dialog(Session& s, ChosenFile chosen)
{
    while (chosen.file != nullptr) {
        const Error error = save_image(s, chosen);
        if (error.ok())
            return;
        std::fputc('\n', s.con.out);
        const std::string refused = chosen.name;
        chosen = choose_again(s.con, s.menu, s.file_kind, refused, error);
    }
    std::fprintf(s.con.out, "F3/F4 command cancelled.\n\n");
}

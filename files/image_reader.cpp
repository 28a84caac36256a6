// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_reader.h"

#include <cerrno>
#include <new>

#include "files/bin_image.h"
#include "files/file_menu.h"
#include "files/image_format.h"
#include "files/intel_hex.h"
#include "files/srecord.h"
#include "files/text_image.h"
#include "platform/error.h"
#include "platform/shown_text.h"

namespace {
// The whole file.
Result<std::string> slurp(const std::string& name, bool& too_large)
{
    const Result<std::FILE*> opened = open_for_read(name, PipeRead::WaitForWriter);
    if (!opened.ok())
        return opened.error;
    std::FILE* f = opened.value;
    std::string data;
    char chunk[65536];
    std::size_t got = 0;
    errno = 0;  // stdio need not say why a read failed
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && data.size() <= kMaxImageFile)
        data.append(chunk, got);
    const Error error = std::ferror(f) != 0 ? Error::from_errno() : Error();
    std::fclose(f);
    if (error.failed())
        return error;
    too_large = data.size() > kMaxImageFile;
    return data;
}
}  // namespace

namespace {
ImageRead cannot_read(const std::string& name, const Error& error, std::FILE* err)
{
    std::fprintf(err, "*** Cannot read %s: %s\n", shown_on(err, name).c_str(), error.text().c_str());
    return ImageRead::CannotRead;
}

ImageRead read_image_file(const std::string& name, std::optional<std::uint16_t> first,
                          const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err)
{
    bool too_large = false;
    const Result<std::string> data = slurp(name, too_large);
    if (!data.ok())
        return cannot_read(name, data.error, err);
    ImageError error;
    bool ok = false;
    if (too_large)
        error = ImageError{0, "too large for an image: over " + std::to_string(kMaxImageFile >> 20) +
                                  " MiB, the most an image file may hold"};
    else if (first)
        ok = parse_bin_image(data.value, *first, image, error);
    else if (image_format(name) == ImageFormat::IntelHex)
        ok = read_intel_hex(data.value, image, error);
    else if (image_format(name) == ImageFormat::SRecord)
        ok = read_srecord(data.value, image, error);
    else
        ok = parse_apl_image(data.value, user_vars, image, error, classify(name));
    if (ok)
        return ImageRead::Ok;
    // The text may quote the file's own bytes, a byte 0 among them.
    std::string message = "*** ";
    message += shown_on(err, name);
    if (error.line != 0) {
        message += ':';
        message += std::to_string(error.line);
    }
    message += ": ";
    message += shown_on(err, error.what);
    message += '\n';
    std::fwrite(message.data(), 1, message.size(), err);
    return ImageRead::NotImage;
}
}  // namespace

ImageRead read_image(const std::string& name, std::optional<std::uint16_t> first,
                     const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err)
{
    try {
        return read_image_file(name, first, user_vars, image, err);
    } catch (const std::bad_alloc&) {
        // What was taken is given back by now; the message needs little.
        return cannot_read(name, Error(ENOMEM), err);
    }
}

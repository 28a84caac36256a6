// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "files/bin_image.h"
#include "files/file_menu.h"
#include "files/image_format.h"
#include "files/intel_hex.h"
#include "files/srecord.h"
#include "files/text_image.h"
#include "platform/shown_text.h"

namespace {
// The whole file, or nothing with errno set.
std::optional<std::string> slurp(const std::string& name, bool& too_large)
{
    errno = 0;
    std::FILE* f = open_for_read(name, PipeRead::WaitForWriter);
    if (f == nullptr) {
        if (errno == 0)
            errno = EISDIR;
        return std::nullopt;
    }
    std::string data;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && data.size() <= kMaxImageFile)
        data.append(chunk, got);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        errno = saved != 0 ? saved : EIO;
        return std::nullopt;
    }
    too_large = data.size() > kMaxImageFile;
    return data;
}
}  // namespace

namespace {
ImageRead cannot_read(const std::string& name, int error, std::FILE* err)
{
    std::fprintf(err, "*** Cannot read %s: %s\n", shown_on(err, name).c_str(), std::strerror(error));
    return ImageRead::CannotRead;
}

ImageRead read_image_file(const std::string& name, std::optional<std::uint16_t> first,
                          const std::array<std::uint8_t, 16>& user_vars, Image& image, std::FILE* err)
{
    bool too_large = false;
    const std::optional<std::string> data = slurp(name, too_large);
    if (!data)
        return cannot_read(name, errno, err);
    ImageError error;
    bool ok = false;
    if (too_large)
        error = ImageError{0, "too large for an image"};
    else if (first)
        ok = parse_bin_image(*data, *first, image, error);
    else if (image_format(name) == ImageFormat::IntelHex)
        ok = read_intel_hex(*data, image, error);
    else if (image_format(name) == ImageFormat::SRecord)
        ok = read_srecord(*data, image, error);
    else
        ok = parse_apl_image(*data, user_vars, image, error, classify(name));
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
        return cannot_read(name, ENOMEM, err);
    }
}

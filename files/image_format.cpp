// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_format.h"

#include <algorithm>
#include <cctype>

#include "files/file_menu.h"

namespace {
// Maps a file name to an image format. The record extensions are tried first, in lower case, and
// only then is classify asked about the name as given.
constexpr const char* kIntelHex[] = {"hex", "ihx", "ihex"};
constexpr const char* kSRecord[] = {"srec", "s19", "s28", "s37", "mot"};

// The extension of the file's own name, lower case; empty without one.
std::string lower_extension(const std::string& name)
{
    const std::size_t start = name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1;
    const std::size_t dot = name.rfind('.');
    // A dot before start belongs to a folder: a.hex/prog has no extension, while a file named just
    // .hex has hex.
    if (dot == std::string::npos || dot < start)
        return {};
    std::string ext = name.substr(dot + 1);
    // tolower is defined only for unsigned char values and EOF, so a negative char must not reach
    // it.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// N is deduced from the array, so the lists may differ in length.
template <std::size_t N>
bool one_of(const std::string& ext, const char* const (&list)[N])
{
    return std::find(std::begin(list), std::end(list), ext) != std::end(list);
}
}  // namespace

ImageFormat image_format(const std::string& name)
{
    const std::string ext = lower_extension(name);
    if (one_of(ext, kIntelHex))
        return ImageFormat::IntelHex;
    if (one_of(ext, kSRecord))
        return ImageFormat::SRecord;
    switch (classify(name)) {
    case KIND_APL: return ImageFormat::Apl;
    case KIND_BIN: return ImageFormat::Bin;
    default: return ImageFormat::None;
    }
}

ImageFormat saved_format(FileKind kind) { return kind == KIND_APL ? ImageFormat::Apl : ImageFormat::Bin; }

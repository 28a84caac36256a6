// SPDX-License-Identifier: GPL-2.0-or-later
// The format of an image file, from its name's extension:
//   .hex .ihx .ihex                      Intel HEX
//   .srec .s19 .s28 .s37 .mot            Motorola S-records
//   the APL kind (classify)              APL hex text, as F4 saves it
//   the BIN kind (classify)              raw bytes
// The Intel and S-record extensions match in any case; the APL and BIN
// kinds follow the file menu's rule. Anything else has no image format.
#pragma once
#include <string>

#include "link/file_kind.h"

enum class ImageFormat { Apl, IntelHex, SRecord, Bin, None };

ImageFormat image_format(const std::string& name);

// The format F4's save writes for a kind: APL text for KIND_APL, raw bytes
// for any other.
ImageFormat saved_format(FileKind kind);

// The extensions of every image format, for a usage message.
constexpr char kImageFormatList[] =
    ".hex .ihx .ihex (Intel HEX), .srec .s19 .s28 .s37 .mot (S-records), .APL or .apl (APL text), "
    ".BIN or .bin (raw bytes, with FIRST)";

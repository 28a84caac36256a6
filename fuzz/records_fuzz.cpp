// SPDX-License-Identifier: GPL-2.0-or-later
// Reading Intel HEX and S-record images.
//
// Input: a first byte "S" for S-records, anything else for Intel HEX; the
// rest is the file.
//
// A refused file must name a line the file has (or the file as a whole,
// when it holds no bytes). A file read as an image must come back as the
// same image from the APL text --load types for it, read as the device's
// monitor reads it. That the bytes are those srec_cat reads from the file
// is checked by a test on this target's corpus (tests/records_corpus_test.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/load.h"
#include "files/image_reader.h"
#include "files/intel_hex.h"
#include "files/srecord.h"
#include "files/text_image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool srec = data[0] == 'S';
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto image = std::make_unique<Image>();
    ImageError error;
    if (!(srec ? read_srecord(text, *image, error) : read_intel_hex(text, *image, error))) {
        const auto lines = static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')) + 1;
        fuzz::check(error.line <= lines && !error.what.empty(), "a refusal names a line of the file");
        fuzz::check(error.line > 0 || error.what == "holds no bytes", "only a file without bytes names no line");
        return 0;
    }
    auto typed = std::make_unique<Image>();
    const std::array<std::uint8_t, 16> vars{};
    fuzz::check(parse_apl_image(load_text(*image), vars, *typed, error), "the typed text is an APL image");
    fuzz::check(typed->covered == image->covered, "the typed text covers the image's addresses");
    for (std::size_t a = 0; a < kAddressSpace; ++a)
        if (image->covered[a])
            fuzz::check(typed->bytes[a] == image->bytes[a], "the typed text holds the image's bytes");
    return 0;
}

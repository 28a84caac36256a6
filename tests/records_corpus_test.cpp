// SPDX-License-Identifier: GPL-2.0-or-later
// The records fuzz target's property against srec_cat, on its corpus: a
// file our readers take is read by srec_cat to exactly the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "files/intel_hex.h"
#include "files/srecord.h"
#include "srec_cat.h"
#include "temp_dir.h"

namespace {

// The first byte of a corpus entry picks the reader, and text that reader accepts is saved and
// read again by srec_cat. Entries our readers refuse are only counted, never shown to srec_cat, so
// nothing is claimed about them.
TEST(RecordsCorpus, ReadAsSrecCatReadsIt)
{
    SKIP_WITHOUT_SREC_CAT();
    const std::filesystem::path corpus = std::filesystem::path(LPTERM_SOURCE_DIR) / "fuzz/corpus/records";
    TempDir dir;
    unsigned read = 0;
    unsigned refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string input = TempDir::read(entry.path().string());
        if (input.empty())
            continue;
        // This byte is a selector, not file text: "SS1..." is read as S-records starting "S1...",
        // and any other first byte means Intel HEX.
        const bool srec = input[0] == 'S';
        const std::string text = input.substr(1);
        auto image = std::make_unique<Image>();
        ImageError error;
        if (!(srec ? read_srecord(text, *image, error) : read_intel_hex(text, *image, error))) {
            ++refused;
            continue;
        }
        ++read;
        const std::string name = srec ? "corpus.s19" : "corpus.hex";
        TempDir::write(name, text);
        const std::optional<ByteMap> theirs = srec_cat_read(name, !srec);
        ASSERT_TRUE(theirs) << entry.path() << ": srec_cat refuses a file we read";
        ByteMap ours;
        // Uncovered addresses stay out of the map, so a gap differs from a stored zero.
        for (std::uint32_t a = 0; a < kAddressSpace; ++a)
            if (image->covered[a])
                ours[a] = image->bytes[a];
        EXPECT_EQ(ours, *theirs) << entry.path();
    }
    // Without these counts an empty corpus, or one wholly refused, would pass unnoticed.
    EXPECT_GT(read, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace

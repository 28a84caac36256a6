// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify_report.h"

namespace {
std::uint32_t span_bytes(const Span& span) { return static_cast<std::uint32_t>(span.last - span.first) + 1; }

const char* bytes_word(std::uint32_t n) { return n == 1 ? "byte" : "bytes"; }
}  // namespace

void announce_spans(std::FILE* out, const ReadBlock& block)
{
    for (const Span& span : block.spans)
        std::fprintf(out, "Verifying %.4X-%.4X: %u %s\n", span.first, span.last,
                     static_cast<unsigned>(span_bytes(span)), bytes_word(span_bytes(span)));
    std::fflush(out);
}

void compare_block(const Image& image, const ReadBlock& block, const std::uint8_t* data, VerifyTally& tally,
                   std::FILE* out)
{
    for (const Span& span : block.spans) {
        for (std::uint32_t a = span.first; a <= span.last; ++a) {
            const std::uint8_t device = data[a - block.first];
            const std::uint8_t file = image.bytes[a];
            ++tally.compared;
            if (device == file)
                continue;
            ++tally.differ;
            if (tally.shown < kShownDifferences) {
                std::fprintf(out, "%.4X: device %.2X, file %.2X\n", static_cast<unsigned>(a), device, file);
                ++tally.shown;
            }
        }
    }
}

void skip_block(const ReadBlock& block, VerifyTally& tally)
{
    for (const Span& span : block.spans)
        tally.unread += span_bytes(span);
}

std::string memory_read_text(std::uint64_t memory, std::size_t blocks)
{
    char text[80];
    std::snprintf(text, sizeof text, "%llu bytes of memory read in %zu block%s",
                  static_cast<unsigned long long>(memory), blocks, blocks == 1 ? "" : "s");
    return text;
}

void print_summary(std::FILE* out, const VerifyTally& tally)
{
    std::fprintf(out, "Read %u block%s, %u bytes of memory.\n", static_cast<unsigned>(tally.blocks),
                 tally.blocks == 1 ? "" : "s", static_cast<unsigned>(tally.memory_read));
    if (tally.differ != 0)
        std::fprintf(out, "%u of %u bytes differ.\n", static_cast<unsigned>(tally.differ),
                     static_cast<unsigned>(tally.compared));
    else if (tally.compared != 0 || tally.unread == 0)
        std::fprintf(out, "%u %s verified, all equal.\n", static_cast<unsigned>(tally.compared),
                     bytes_word(tally.compared));
    if (tally.unread != 0)
        std::fprintf(out, "*** %u %s not verified: their block did not arrive intact.\n",
                     static_cast<unsigned>(tally.unread), bytes_word(tally.unread));
    std::fflush(out);
}

int verify_status(const VerifyTally& tally) { return tally.differ == 0 && tally.unread == 0 ? 0 : 3; }

int verify_blocks(const Image& image, const std::vector<ReadBlock>& blocks, const BlockReader& read, std::FILE* out)
{
    VerifyTally tally;
    for (const ReadBlock& block : blocks) {
        announce_spans(out, block);
        const BlockRead got = read(block);
        if (got.status != 0 && got.status != 3)
            return got.status;
        if (got.status == 0 && got.data != nullptr) {
            ++tally.blocks;
            tally.memory_read += block_bytes(block.first, block.last) - CHECK_BYTES;
            compare_block(image, block, got.data, tally, out);
        } else {
            skip_block(block, tally);
        }
    }
    print_summary(out, tally);
    return verify_status(tally);
}

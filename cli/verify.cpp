// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/verify.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/actions.h"
#include "cli/transfer_estimate.h"
#include "cli/verify_plan.h"
#include "cli/verify_report.h"
#include "files/image_reader.h"
#include "files/read_open.h"
#include "link/upload_block.h"
#include "link/wire_cost.h"
#include "platform/shown_text.h"
#include "terminal/type_file.h"
#include "terminal/upload.h"

namespace {
constexpr char kExampleScript[] = "U $3$2 $5$4\n";

// The time of typing the upload script once; a script that is not a
// regular file (it would be used up by reading it) counts as the example.
Nanos script_time(const Session& s)
{
    std::uint64_t size = 0;
    const Result<std::FILE*> script = open_regular_for_read(s.upload.script, size, Owners::Trusted);
    std::FILE* f = script.ok() ? script.value : nullptr;
    if (f == nullptr) {
        std::string example = kExampleScript;
        f = fmemopen(example.data(), example.size(), "rb");
        if (f == nullptr)
            return Nanos{0};
    }
    const FeedCost cost = feed_cost(f, KIND_APL, starting_countdown(s, KIND_APL));
    std::fclose(f);
    return cost.time;
}

std::uint32_t image_bytes(const std::vector<ReadBlock>& blocks)
{
    std::uint32_t n = 0;
    for (const ReadBlock& b : blocks)
        for (const Span& span : b.spans)
            n += static_cast<std::uint32_t>(span.last - span.first) + 1;
    return n;
}

// `script`: the time of typing the upload script once.
void announce_verify(Session& s, const std::string& name, const std::vector<ReadBlock>& blocks, Nanos script)
{
    const std::uint32_t bytes = image_bytes(blocks);
    // The bytes' settles and acknowledges at the pace of the waits now.
    const ReadCost paced = read_cost(script, block_pace(s.port));
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Verifying %s: %u byte%s in %zu block%s, %s\n", shown(name, s.con.err_style).c_str(),
                 static_cast<unsigned>(bytes), bytes == 1 ? "" : "s", blocks.size(), blocks.size() == 1 ? "" : "s",
                 about(plan_cost(blocks, paced)).c_str());
}

// One block read back as --upload reads it; the bytes stay in s.rx.
BlockRead fetch_block(Session& s, const ReadBlock& block)
{
    const Fetch fetched = fetch_range(s, block.first, block.last);
    if (fetched == Fetch::Ok)
        return BlockRead{EXIT_DONE, s.rx.rx_buf.data()};
    return BlockRead{fetch_status(fetched), nullptr};
}

// Device memory the blocks carry, without their check bytes.
std::uint64_t memory_bytes(const std::vector<ReadBlock>& blocks)
{
    std::uint64_t n = 0;
    for (const ReadBlock& b : blocks)
        n += block_bytes(b.first, b.last) - CHECK_BYTES;
    return n;
}
}  // namespace

int verify_image(Session& s, const VerifyRequest& request, bool announce, ProgressLine* progress)
{
    auto image = std::make_unique<Image>();
    std::fflush(s.con.out);  // what came before stays before the reader's messages
    switch (read_image(request.file, request.first, s.feed.user_vars, *image, s.con.err)) {
    case ImageRead::Ok: break;
    case ImageRead::CannotRead: return EXIT_FILE;
    case ImageRead::NotImage: return EXIT_USAGE;
    }
    const Nanos script = script_time(s);
    const ReadCost cost = read_cost(script);
    const std::vector<ReadBlock> blocks = plan_blocks(covered_spans(*image), cost);
    if (announce)
        announce_verify(s, request.file, blocks, script);
    std::uint64_t read = 0;     // memory of the blocks read so far
    std::uint64_t reading = 0;  // memory of the block being read, 0 between blocks
    std::size_t blocks_read = 0;
    const std::int64_t ms = whole_ms(plan_cost(blocks, cost));
    const std::string name = shown(request.file, s.con.err_style);
    ShownTransfer transfer(progress, s, "Verifying " + name, memory_bytes(blocks), ms, [&]() -> std::uint64_t {
        return read + (s.loop.upload_pending ? 0 : std::min<std::uint64_t>(s.rx.rx_count, reading));
    });
    const int status = verify_blocks(
        *image, blocks,
        [&](const ReadBlock& b) {
            reading = block_bytes(b.first, b.last) - CHECK_BYTES;
            const BlockRead got = fetch_block(s, b);
            read += got.status == EXIT_DONE ? reading : 0;
            reading = 0;
            blocks_read += got.status == EXIT_DONE;
            return got;
        },
        s.con.out);
    if (blocks_read == blocks.size()) {
        char seconds[40];
        std::snprintf(seconds, sizeof seconds, " in %.1f s", transfer.seconds());
        transfer.finish("Verified " + name + ": " + memory_read_text(read, blocks.size()) + seconds);
    }
    return status;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/verify.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "files/image_reader.h"
#include "terminal/actions.h"
#include "terminal/transfer_estimate.h"
#include "terminal/upload.h"
#include "terminal/verify_plan.h"
#include "terminal/verify_report.h"

namespace {
constexpr char kExampleScript[] = "U $3$2 $5$4\n";

// The port writes of typing the upload script once; a script that is not a
// regular file (it would be used up by reading it) counts as the example.
std::int64_t script_time(const Session& s)
{
    struct stat st {};
    std::FILE* f = nullptr;
    if (stat(s.upload.script.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        f = std::fopen(s.upload.script.c_str(), "rb");
    if (f == nullptr) {
        std::string example = kExampleScript;
        f = fmemopen(example.data(), example.size(), "rb");
        if (f == nullptr)
            return 0;
    }
    const FeedCost cost = feed_cost(f, KIND_APL, s.tx.fast_countdown, s.port.dly);
    std::fclose(f);
    return static_cast<std::int64_t>(cost.write_times);
}

std::uint32_t image_bytes(const std::vector<ReadBlock>& blocks)
{
    std::uint32_t n = 0;
    for (const ReadBlock& b : blocks)
        for (const Span& span : b.spans)
            n += static_cast<std::uint32_t>(span.last - span.first) + 1;
    return n;
}

void announce_verify(Session& s, const std::string& name, const std::vector<ReadBlock>& blocks,
                     const ReadCost& cost)
{
    const std::uint32_t bytes = image_bytes(blocks);
    ReadCost paced = cost;  // the bytes' settles and acknowledges at the pace of the accesses now
    paced.per_byte = static_cast<std::int64_t>(static_cast<double>(cost.per_byte) * counted_pace(s.port));
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Verifying %s: %u byte%s in %zu block%s, %s\n", name.c_str(), static_cast<unsigned>(bytes),
                 bytes == 1 ? "" : "s", blocks.size(), blocks.size() == 1 ? "" : "s",
                 about(static_cast<std::uint64_t>(plan_cost(blocks, paced)), s.port.dly).c_str());
}

// One block read back as --upload reads it; the bytes stay in s.rx.
BlockRead fetch_block(Session& s, const ReadBlock& block)
{
    const Fetch fetched = fetch_range(s, block.first, block.last);
    if (fetched == Fetch::Ok)
        return BlockRead{EXIT_DONE, s.rx.rx_buf.data()};
    return BlockRead{fetch_status(fetched), nullptr};
}
}  // namespace

int verify_image(Session& s, const VerifyRequest& request, bool announce)
{
    auto image = std::make_unique<Image>();
    switch (read_image(request.file, request.first, s.feed.user_vars, *image, s.con.err)) {
    case ImageRead::Ok: break;
    case ImageRead::CannotRead: return EXIT_FILE;
    case ImageRead::NotImage: return EXIT_USAGE;
    }
    const ReadCost cost = read_cost(s.port.dly, script_time(s));
    const std::vector<ReadBlock> blocks = plan_blocks(covered_spans(*image), cost);
    if (announce)
        announce_verify(s, request.file, blocks, cost);
    return verify_blocks(*image, blocks, [&](const ReadBlock& b) { return fetch_block(s, b); }, s.con.out);
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/load.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/actions.h"
#include "cli/transfer_estimate.h"
#include "files/image_writer.h"
#include "link/wire_cost.h"
#include "platform/shown_text.h"
#include "terminal/download.h"
#include "terminal/type_file.h"

namespace {
std::uint32_t covered_bytes(const std::vector<Span>& spans)
{
    std::uint32_t n = 0;
    for (const Span& span : spans)
        n += static_cast<std::uint32_t>(span.last - span.first) + 1;
    return n;
}

void announce_load(Session& s, const std::string& name, const Image& image, const FeedCost& cost)
{
    const std::vector<Span> spans = covered_spans(image);
    const std::uint32_t bytes = covered_bytes(spans);
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Loading %s: %u byte%s in %zu run%s, %llu line%s, %s\n",
                 shown(name, s.con.err_style).c_str(), static_cast<unsigned>(bytes), bytes == 1 ? "" : "s",
                 spans.size(), spans.size() == 1 ? "" : "s", static_cast<unsigned long long>(cost.lines),
                 cost.lines == 1 ? "" : "s", about(cost.time).c_str());
}
}  // namespace

std::string load_text(const Image& image)
{
    std::string text;
    for (const Span& span : covered_spans(image))
        text += apl_image_text(span.first, image.bytes.data() + span.first,
                               static_cast<std::size_t>(span.last - span.first) + 1);
    return text;
}

int load_image(Session& s, const LoadRequest& request, bool announce, ProgressLine* progress)
{
    auto image = std::make_unique<Image>();
    switch (read_image(request.file, request.first, s.feed.user_vars, *image, s.con.err)) {
    case ImageRead::Ok: break;
    case ImageRead::CannotRead: return EXIT_FILE;
    case ImageRead::NotImage: return EXIT_USAGE;
    }
    std::string text = load_text(*image);
    std::FILE* feed = fmemopen(text.data(), text.size(), "rb");
    if (feed == nullptr) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Cannot load %s: out of memory\n", shown(request.file, s.con.err_style).c_str());
        return EXIT_FILE;
    }
    const FeedCost cost = feed_cost(feed, KIND_APL, starting_countdown(s, KIND_APL));
    std::rewind(feed);
    if (announce)
        announce_load(s, request.file, *image, cost);
    s.loop.upload_pending = false;
    feed_file(s, feed, request.file, KIND_APL);
    std::uint64_t fed = 0;  // bytes of the text taken before the last turn
    const std::string name = shown(request.file, s.con.err_style);
    const std::int64_t ms = whole_ms(cost.time);
    ShownTransfer transfer(progress, s, "Loading " + name, text.size(), ms, [&] { return fed; });
    const auto more = [&] {
        if (s.loop.in_file != nullptr)
            fed = static_cast<std::uint64_t>(std::max(std::ftell(s.loop.in_file), 0L));
        return s.loop.in_file != nullptr;
    };
    const Typed typed = type_file(s, more);
    if (typed.status != 0)
        return EXIT_PORT;
    char summary[120];
    std::snprintf(summary, sizeof summary, ": %llu bytes typed as %llu lines in %.1f s",
                  static_cast<unsigned long long>(typed.bytes), static_cast<unsigned long long>(typed.lines),
                  transfer.seconds());
    transfer.finish("Loaded " + name + summary);
    return EXIT_DONE;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/load.h"

#include <cstdio>
#include <memory>

#include "files/image_writer.h"
#include "platform/shown_text.h"
#include "cli/actions.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"
#include "cli/transfer_estimate.h"

namespace {
std::uint32_t covered_bytes(const std::vector<Span>& spans)
{
    std::uint32_t n = 0;
    for (const Span& span : spans)
        n += static_cast<std::uint32_t>(span.last - span.first) + 1;
    return n;
}

void announce_load(Session& s, const std::string& name, const Image& image, std::FILE* text)
{
    const std::vector<Span> spans = covered_spans(image);
    const std::uint32_t bytes = covered_bytes(spans);
    const FeedCost cost = feed_cost(text, KIND_APL, s.tx.fast_countdown, s.port.dly);
    std::rewind(text);
    std::fflush(s.con.out);
    std::fprintf(s.con.err, "Loading %s: %u byte%s in %zu run%s, %llu line%s, %s\n",
                 shown(name, s.con.err_style).c_str(),
                 static_cast<unsigned>(bytes), bytes == 1 ? "" : "s", spans.size(), spans.size() == 1 ? "" : "s",
                 static_cast<unsigned long long>(cost.lines), cost.lines == 1 ? "" : "s",
                 about(cost.writes, s.port.dly).c_str());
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

int load_image(Session& s, const LoadRequest& request, bool announce)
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
        std::fprintf(s.con.err, "*** Cannot load %s: out of memory\n",
                     shown(request.file, s.con.err_style).c_str());
        return EXIT_FILE;
    }
    if (announce)
        announce_load(s, request.file, *image, feed);
    s.file_kind = KIND_APL;
    s.loop.upload_pending = false;
    feed_file(s, feed, request.file);
    return feed_to_end(s) != 0 ? EXIT_PORT : EXIT_DONE;
}

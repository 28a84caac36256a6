// SPDX-License-Identifier: GPL-2.0-or-later
// Reading an image, against the device that reads it.
//
// Input: bytes 0-15 the user variables; the rest is the file.
//
// Whenever the reader takes the file as an image, the file typed into the
// simulated device by the download feed (and a last carriage return, for a
// last line without a line end) must leave exactly the image's bytes at the
// addresses it covers and the memory's first pattern everywhere else. The
// blocks planned from it must cover every span and each fit one upload. A
// refused file must name a line the file has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cli/verify_plan.h"
#include "files/image_reader.h"
#include "files/text_image.h"
#include "fuzz_support.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "platform/monitor_line.h"
#include "terminal/download.h"

namespace {

constexpr std::size_t kVars = 16;

// The simulated monitor ignores longer lines; such files are not compared.
// A lone CR joins two lines, so only line feeds end one here.
bool has_long_line(const std::string& text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = c == '\n' ? 0 : run + 1;
        if (run >= MONITOR_LINE_MAX)
            return true;
    }
    return false;
}

void type_into_device(fuzz::FuzzSim& sim, std::string text, const std::array<std::uint8_t, 16>& vars)
{
    sim.ready();
    sim.device().recording = false;
    sim.s.feed.user_vars = vars;
    sim.s.file_kind = KIND_APL;
    sim.s.loop.in_file = fmemopen(text.data(), text.size(), "rb");
    fuzz::check(sim.s.loop.in_file != nullptr, "fmemopen");
    for (int ch = get_fchr(sim.s); ch > 0; ch = get_fchr(sim.s))
        send_char(sim.s.port, sim.s.tx, sim.out.file(), true, KIND_APL, ch);
    send_char(sim.s.port, sim.s.tx, sim.out.file(), true, KIND_APL, '\r');
    std::fclose(sim.s.loop.in_file);
    sim.s.loop.in_file = nullptr;
}

void check_plan(const Image& image)
{
    const std::vector<Span> spans = covered_spans(image);
    const std::vector<ReadBlock> blocks = plan_blocks(spans, read_cost(std::chrono::milliseconds(20 * 19)));
    std::size_t next = 0;
    for (const ReadBlock& b : blocks) {
        fuzz::check(block_bytes(b.first, b.last) <= MAX_UPLOAD + CHECK_BYTES, "a block fits one upload");
        for (const Span& s : b.spans) {
            fuzz::check(s.first >= b.first && s.last <= b.last, "a span lies in its block");
            // Spans come in order; a cut one continues where the piece before ended.
            while (next < spans.size() && spans[next].last < s.first)
                ++next;
            fuzz::check(next < spans.size() && s.first >= spans[next].first && s.last <= spans[next].last,
                        "a planned span is part of a covered one");
        }
    }
    std::uint32_t planned = 0;
    for (const ReadBlock& b : blocks)
        for (const Span& s : b.spans)
            planned += static_cast<std::uint32_t>(s.last - s.first) + 1;
    std::uint32_t covered = 0;
    for (const Span& s : spans)
        covered += static_cast<std::uint32_t>(s.last - s.first) + 1;
    fuzz::check(planned == covered, "the plan reads every covered byte once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kVars)
        return 0;
    std::array<std::uint8_t, 16> vars{};
    std::memcpy(vars.data(), data, kVars);
    const std::string text(reinterpret_cast<const char*>(data) + kVars, size - kVars);
    auto image = std::make_unique<Image>();
    ImageError error;
    if (!parse_apl_image(text, vars, *image, error)) {
        const auto lines = static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')) + 1;
        fuzz::check(error.line <= lines && !error.what.empty(), "a refusal names a line of the file");
        return 0;
    }
    check_plan(*image);
    if (has_long_line(text))
        return 0;
    auto sim = fuzz::make_sim();
    type_into_device(*sim, text, vars);
    fuzz::check_device_holds(*image, sim->device(), "image");
    return 0;
}

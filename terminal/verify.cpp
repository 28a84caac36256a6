// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal/verify.h"

#include <memory>

#include "files/file_menu.h"
#include "files/image_reader.h"
#include "link/port_setup.h"
#include "link/receiver.h"
#include "terminal/download.h"
#include "terminal/verify_plan.h"
#include "terminal/verify_report.h"

namespace {
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::uint16_t> hex_address(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int d = hex_digit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(value);
}

// What the script types, counted as the download feed would send it.
ScriptShape script_shape(const std::string& name)
{
    ScriptShape shape{0, 0};
    std::FILE* f = open_for_read(name);
    if (f == nullptr)
        return ScriptShape{};
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < kMaxImageFile)
        text.append(chunk, got);
    std::fclose(f);
    const std::array<std::uint8_t, 16> vars{};
    DownloadFeed feed(text, vars);
    while (const std::optional<char> c = feed.next())
        ++(*c == '\r' ? shape.returns : shape.chars);
    return shape;
}

// One block read back as an upload reads it; the bytes stay in s.rx.
BlockRead fetch_block(Session& s, const ReadBlock& block, const std::string& script)
{
    std::FILE* f = open_for_read(script);
    if (f == nullptr) {
        std::fprintf(s.con.err, "*** No verify possible without '%s' (file not found)\n", script.c_str());
        return BlockRead{4, nullptr};
    }
    auto& vars = s.feed.user_vars;
    const auto pages = static_cast<std::uint16_t>((block.last | 0xFF) - (block.first & 0xFF00) + 1);
    vars[VAR_PAGENO] = static_cast<std::uint8_t>(pages >> 8);
    vars[VAR_BEGAD] = static_cast<std::uint8_t>(block.first & 0xFF);
    vars[VAR_BEGAD + 1] = static_cast<std::uint8_t>(block.first >> 8);
    vars[VAR_ENDAD] = static_cast<std::uint8_t>(block.last & 0xFF);
    vars[VAR_ENDAD + 1] = static_cast<std::uint8_t>(block.last >> 8);
    s.loop.in_file = f;
    s.file_kind = KIND_APL;
    for (int ch = get_fchr(s); ch > 0; ch = get_fchr(s)) {
        if (ch == 'X')
            s.tx.fast_countdown = 0;
        send_char(s.port, s.tx, s.con.out, true, s.file_kind, ch);
    }
    std::fclose(f);
    s.loop.in_file = nullptr;
    receive_block(s.port, s.rx, s.con.out);
    ctrl_pulse(s.port, CTRL_IDLE, CTRL_F1);
    std::fputs("\n", s.con.out);
    if (port_failed(s.port, s.con.out))
        return BlockRead{1, nullptr};
    const unsigned needed = block_bytes(block.first, block.last);
    if (!block_checksum_ok(s.rx) || s.rx.rx_count < needed) {
        std::fflush(s.con.out);
        std::fprintf(s.con.err, "*** Checksum error *** in the block %.4X-%.4X: %u bytes expected, %u received\n",
                     block.first, block.last | 0xFF, needed, static_cast<unsigned>(s.rx.rx_count));
        return BlockRead{3, nullptr};
    }
    return BlockRead{0, s.rx.rx_buf.data()};
}
}  // namespace

bool parse_verify_argument(std::string_view text, VerifyRequest& request)
{
    request = VerifyRequest{};
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos)
        if (const auto first = hex_address(text.substr(0, colon))) {
            request.first = first;
            text.remove_prefix(colon + 1);
        }
    request.file = std::string(text);
    return !request.file.empty();
}

int verify_action(Session& s, const VerifyRequest& request, const std::string& script)
{
    auto image = std::make_unique<Image>();
    switch (read_image(request.file, request.first, s.feed.user_vars, *image, s.con.err)) {
    case ImageRead::Ok: break;
    case ImageRead::CannotRead: return 4;
    case ImageRead::NotImage: return 2;
    }
    const ReadCost cost = read_cost(s.port.dly, script_shape(script));
    const std::vector<ReadBlock> blocks = plan_blocks(covered_spans(*image), cost);
    return verify_blocks(*image, blocks, [&](const ReadBlock& b) { return fetch_block(s, b, script); }, s.con.out);
}

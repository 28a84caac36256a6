// SPDX-License-Identifier: GPL-2.0-or-later
// The download feed and the main loop on any file, of any kind, with any
// user variables, and with keys pressed at any moment.
//
// Input: byte 0 the file kind (mod 6) and how the console shows outside
// bytes (byte 0 / 6, mod 3: a pipe, a terminal, a UTF-8 terminal), bytes
// 1-16 the user variables,
// bytes 17-18 the key_waiting polls before the first key arrives, byte 19
// the number of key bytes (mod 9) that follow it; the rest is the file.
// F3 and F4 are turned into F1 and F2: the dialogs have a target of their own.
//
// The program's run is compared with a model written straight from the
// rules of the feed: line ends, $ references, the byte 0 (and its line on
// standard error), the TUR markers
// and fast mode, the key that ends the file and is handled next. Compared:
// every character the device took (code and strobe length), the echo, the
// error text and the state the loop is left in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host_waits.h"
#include "platform/shown_text.h"
#include "terminal/download.h"
#include "terminal/main_loop.h"

namespace {

constexpr std::size_t kHeader = 20;

struct Sent {
    std::uint8_t code;
    bool fast;
};

struct Model {
    // the input
    std::string file;
    FileKind kind = KIND_NONE;
    TextStyle style = TextStyle::raw;
    std::array<std::uint8_t, 16> vars{};
    int polls_before_key = 0;
    std::vector<int> keys;

    // what the program should do
    std::vector<Sent> sent;
    std::string out;
    std::string err;
    int fast_countdown = 0;
    bool ext_pending = false;

    std::size_t pos = 0;
    long long nul_at = -1;  // where a byte 0 ended the file
    int pending = 0;
    int polls = 0;

    // The echo of code c: on a terminal every control code but line feed,
    // backspace, tab and bell is shown visibly.
    std::string echo(std::uint8_t c) const
    {
        const bool as_is = (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\b' || c == '\t' || c == '\a';
        if (style == TextStyle::raw || as_is)
            return std::string(1, static_cast<char>(c));
        if (style == TextStyle::caret)
            return {'^', static_cast<char>(c ^ 0x40)};
        return std::string(echo_text(c, style));  // the glyph table has a test of its own
    }

    // The byte named in the error text: on a terminal only printable ASCII.
    char named(int v) const
    {
        const auto b = static_cast<unsigned char>(v & 0xFF);
        return style == TextStyle::raw || (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '?';
    }

    int next_byte() { return pos < file.size() ? static_cast<std::uint8_t>(file[pos++]) : -1; }

    bool key_waiting()
    {
        if (keys.empty())
            return false;
        return polls++ >= polls_before_key;
    }

    int fchr()
    {
        int c = pending != 0 ? pending : next_byte();
        pending = 0;
        if (c == 0x0D)
            c = next_byte();
        if (c < 0 || key_waiting())
            return 0;
        if (c == 0) {
            nul_at = static_cast<long long>(pos) - 1;
            return 0;
        }
        if (c == 0x0A)
            c = 0x0D;
        if (kind != KIND_APL || c != '$')
            return c;
        int v = next_byte();
        if (v >= 'a' && v <= 'z')
            v -= 0x20;
        int value = 0xEE;
        const std::string names = hex_digits;
        const std::size_t i = v < 0 ? std::string::npos : names.find(static_cast<char>(v));
        if (i != std::string::npos)
            value = vars[i];
        else if (v < 0)
            err += "\n*** ERROR: $ at end of file: illegal variable index, $EE used.\n";
        else
            err += std::string("\n*** ERROR: $") + named(v) + ": illegal variable index, $EE used.\n";
        pending = hex_digits[value & 0x0F];
        return hex_digits[value >> 4];
    }

    void send(int ch)
    {
        if (ch >= 'a' && ch <= 'z')
            ch -= 0x20;
        const auto c = static_cast<std::uint8_t>(ch & 0x7F);
        out += echo(c == 0x0D ? '\n' : c);
        bool fast = false;
        if (fast_countdown != 0) {
            if (fast_countdown <= 1)
                fast = true;
            else
                --fast_countdown;
        }
        sent.push_back({c, fast});
    }

    void run()
    {
        const bool tur = kind == KIND_TUR;
        for (;;) {
            const int ch = fchr();
            if (ch == 0)
                break;
            if (tur && ch == 'T') {
                fast_countdown = 10;
                continue;
            }
            if (ch == 'X')
                fast_countdown = 0;
            send(ch);
        }
        out += "\nDownload done.\n\n";
        if (nul_at >= 0)  // the file has no name here
            err += "*** '' holds a byte 0 at offset " + std::to_string(nul_at) + ": the download ended there.\n";
        for (const int key : keys) {
            if (key == 0) {
                ext_pending = true;
                continue;
            }
            int ch = key;
            if (ext_pending) {
                ext_pending = false;
                switch (key) {
                case scan::F1:
                case scan::F2: ch = 0; break;
                case scan::Delete: ch = '_'; break;
                case scan::Left: ch = 0x02; break;
                default: break;
                }
                if (ch == 0)
                    continue;
            }
            send(ch);
        }
    }
};

std::string show(const std::vector<KeyRecord>& got, const std::vector<Sent>& want)
{
    std::string s = "device:";
    for (const KeyRecord& k : got)
        s += " " + std::to_string(k.code) + "/" + std::to_string(k.strobe);
    s += "\nmodel: ";
    for (const Sent& k : want)
        s += " " + std::to_string(k.code) + (k.fast ? "/fast" : "");
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    Model m;
    m.kind = static_cast<FileKind>(data[0] % 6);
    m.style = static_cast<TextStyle>(data[0] / 6 % 3);
    for (std::size_t i = 0; i < 16; ++i)
        m.vars[i] = data[1 + i];
    m.polls_before_key = data[17] << 8 | data[18];
    const std::size_t key_count = data[19] % 9;
    std::size_t at = kHeader;
    for (std::size_t i = 0; i < key_count && at < size; ++i, ++at) {
        int key = data[at];
        if (!m.keys.empty() && m.keys.back() == 0 && (key == scan::F3 || key == scan::F4))
            key -= 2;  // F3 -> F1, F4 -> F2
        m.keys.push_back(key);
    }
    m.file.assign(reinterpret_cast<const char*>(data + at), size - at);

    auto sim = fuzz::make_sim();
    sim->ready();
    sim->s.feed.user_vars = m.vars;
    sim->s.con.out_style = m.style;
    sim->s.con.err_style = m.style;
    for (std::size_t i = 0; i < m.keys.size(); ++i)
        sim->keys.type(std::string(1, static_cast<char>(m.keys[i])), i == 0 ? m.polls_before_key : 0);
    std::FILE* f = m.file.empty() ? std::fopen("/dev/null", "rb") : fmemopen(m.file.data(), m.file.size(), "rb");
    fuzz::check(f != nullptr, "cannot open the file in memory");
    sim->s.loop.in_file = f;
    sim->s.file_kind = m.kind;
    sim->s.loop.tur_mode = m.kind == KIND_TUR;

    fuzz::check(run_main_loop(sim->s) == 0, "the main loop did not end with the input");
    m.run();

    const std::vector<KeyRecord>& got = sim->device().keys();
    bool same = got.size() == m.sent.size();
    for (std::size_t i = 0; same && i < got.size(); ++i) {
        // One access past the count: the wait's time counts from its first.
        // Fast mode's 10 us are a fifth of an access at kDly: the strobe
        // makes the fewest accesses any hold makes, long past its time.
        const std::int64_t strobe = m.sent[i].fast ? kLeastAccesses : fuzz::kDly + 1;
        same = got[i].code == m.sent[i].code && got[i].strobe == strobe;
    }
    fuzz::check(same, "the device took other characters than the feed's rules give", [&] { return show(got, m.sent); });
    fuzz::check(sim->out.text() == m.out, "other echo",
                [&] { return "program: " + sim->out.text() + "\nmodel:   " + m.out; });
    fuzz::check(sim->err.text() == m.err, "other error text",
                [&] { return "program: " + sim->err.text() + "\nmodel:   " + m.err; });
    fuzz::check(sim->s.loop.in_file == nullptr, "the file was left open");
    fuzz::check(sim->s.feed.pending_char == 0, "a $ digit left pending");
    fuzz::check(sim->s.tx.fast_countdown == m.fast_countdown, "another fast-mode countdown");
    fuzz::check(sim->s.loop.ext_key_pending == m.ext_pending, "another extended-key state");
    fuzz::check(sim->device().glitches() == 0, "a glitch on the lines");
    return 0;
}

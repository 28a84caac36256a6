// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/download_feed.h"

#include "link/wire.h"

namespace {
// Turns a source's bytes into feed steps, one for each call of feed_next. A digit left pending in
// FeedState is used up before the source is asked again, and only an APL feed goes on to
// expand_reference, which sets that digit. apply_markers stands apart and works on a character
// already fed.
constexpr int kCR = 0x0D;
constexpr int kLF = 0x0A;
constexpr std::uint8_t kIllegalValue = 0xEE;

// The index of v among the variable names, or -1.
int variable_index(int v)
{
    // The bound of 16 leaves out the string's closing 0, so a byte 0 after "$" names no variable.
    for (int i = 0; i < 16; ++i)
        if (hex_digits[i] == v)
            return i;
    return -1;
}

// The byte after a $, taken raw: the first hex digit of the value, the
// second left pending.
Fed expand_reference(FeedState& state, ByteSource& source, Fed fed)
{
    int v = source.take();
    if (v >= 'a' && v <= 'z')
        v -= 0x20;
    const int i = variable_index(v);
    std::uint8_t value = kIllegalValue;
    if (i >= 0) {
        value = state.user_vars[static_cast<std::size_t>(i)];
    } else {
        fed.bad_reference = true;
        fed.bad_variable = v;
    }
    // A value of 0x3A returns "3" now and leaves "A" for the next call. No hex digit is character
    // 0, so 0 can mean nothing pending.
    state.pending_char = static_cast<std::uint8_t>(hex_digits[value & 0x0F]);
    fed.ch = static_cast<unsigned char>(hex_digits[value >> 4]);
    return fed;
}
}  // namespace

int FileSource::take()
{
    const int c = std::fgetc(file_);
    if (c == EOF)
        return FEED_END;
    ++taken_;
    return c;
}

Fed feed_next(FeedState& state, FileKind kind, ByteSource& source)
{
    Fed fed;
    int c = 0;
    if (state.pending_char != 0) {
        c = state.pending_char;
        state.pending_char = 0;
    } else {
        c = source.take();
    }
    // Only one CR is dropped: in CR CR LF the second goes out as itself.
    if (c == kCR)
        c = source.take();
    fed.offset = source.taken() > 0 ? source.taken() - 1 : 0;
    if (c == FEED_END)
        return fed;
    if (source.key_waiting()) {
        fed.step = FeedStep::Key;
        return fed;
    }
    if (c == 0) {
        fed.step = FeedStep::Nul;
        return fed;
    }
    fed.step = FeedStep::Char;
    fed.ch = c == kLF ? kCR : c;
    if (kind != KIND_APL || c != '$')
        return fed;
    return expand_reference(state, source, fed);
}

bool apply_markers(int ch, bool tur_mode, int& fast_countdown)
{
    if (tur_mode && ch == 'T') {
        fast_countdown = FAST_COUNTDOWN;
        return false;
    }
    if (ch == 'X')
        fast_countdown = 0;
    return true;
}

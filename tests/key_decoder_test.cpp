// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<int>;

// A key without a character comes out of the decoder as two values, 0 and then its scan code, so
// one such key adds two entries to the expected list.
Keys ext(int scan) { return {0, scan}; }

// Takes a by value and extends that copy, so a chain such as ext(scan::Up) + ext(scan::Down) gives
// 0, Up, 0, Down and leaves its operands unchanged.
Keys operator+(Keys a, const Keys& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every key the bytes give, pushed in one piece or one byte at a time, and
// then settled as after the Escape wait with nothing more coming.
Keys decode(const std::string& bytes, bool byte_by_byte)
{
    KeyDecoder d;
    Keys keys;
    // Empties the decoder down to kNoKey. With settled false an Escape at the end of the input is
    // held back, because it may be the start of a sequence; with true it has to be decided.
    auto drain = [&](bool settled) {
        for (int k = d.next(settled); k != kNoKey; k = d.next(settled))
            keys.push_back(k);
    };
    if (byte_by_byte) {
        for (const char c : bytes) {
            // Built from a count and a character, so that a zero byte is pushed as one byte too.
            d.push(std::string(1, c));
            drain(false);
        }
    } else {
        d.push(bytes);
        drain(false);
    }
    // This last pass turns a trailing lone Escape into 0x1B and drops a sequence that was cut off.
    // Without it the "lone escape" case would give no key.
    drain(true);
    return keys;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    Keys keys;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, WholeAndSplit)
{
    // Both ways of feeding the bytes must give the same keys, so a result may not depend on where
    // a read happens to split a sequence.
    EXPECT_EQ(decode(GetParam().bytes, false), GetParam().keys) << GetParam().what;
    EXPECT_EQ(decode(GetParam().bytes, true), GetParam().keys) << GetParam().what << ", byte by byte";
}

// A std::string rather than a literal, so that + can join it with the literals in the table.
const std::string E = "\x1b";

// Plain characters next to the sequences show where decoding resumes: in "unknown numbered" the x
// survives, so exactly the bytes up to the ~ were dropped. In "stray byte ends a sequence" the CR
// breaks off the sequence and still counts as a key, 0x0D. The "mixed" case gives 'a', 0, Up, 'b',
// 0, 0x3B, 'c'.
INSTANTIATE_TEST_SUITE_P(
    Table, Decode,
    testing::Values(
        // ordinary keys, Enter and Backspace as on the PC
        DecodeCase{"plain", "aZ1 ~", {'a', 'Z', '1', ' ', '~'}},
        DecodeCase{"enter and backspace", "\r\n\x7f\x08", {0x0D, 0x0D, 0x08, 0x08}},
        DecodeCase{"high bytes", "\xc3\xa9", {0xC3, 0xA9}},
        DecodeCase{"ctrl-@", std::string(1, '\0'), ext(scan::CtrlAt)},
        // xterm, normal and application cursor keys
        DecodeCase{"csi arrows", E + "[A" + E + "[B" + E + "[C" + E + "[D",
                   ext(scan::Up) + ext(scan::Down) + ext(scan::Right) + ext(scan::Left)},
        DecodeCase{"ss3 arrows", E + "OA" + E + "OD", ext(scan::Up) + ext(scan::Left)},
        DecodeCase{"home end", E + "[H" + E + "[F" + E + "OH" + E + "OF",
                   ext(scan::Home) + ext(scan::End) + ext(scan::Home) + ext(scan::End)},
        DecodeCase{"ss3 f1-f4", E + "OP" + E + "OQ" + E + "OR" + E + "OS",
                   ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E)},
        DecodeCase{"f5-f12",
                   E + "[15~" + E + "[17~" + E + "[18~" + E + "[19~" + E + "[20~" + E + "[21~" + E + "[23~" + E +
                       "[24~",
                   ext(0x3F) + ext(0x40) + ext(0x41) + ext(0x42) + ext(0x43) + ext(0x44) + ext(0x85) + ext(0x86)},
        DecodeCase{"editing keys", E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~",
                   ext(scan::Insert) + ext(scan::Delete) + ext(scan::PgUp) + ext(scan::PgDn)},
        DecodeCase{"modifiers ignored", E + "[1;5A" + E + "[1;2P" + E + "[3;5~" + E + "[15;2~" + E + "O5P",
                   ext(scan::Up) + ext(0x3B) + ext(scan::Delete) + ext(0x3F) + ext(0x3B)},
        DecodeCase{"shift-tab", E + "[Z", ext(scan::BackTab)},
        // VT220, rxvt, tmux/screen
        DecodeCase{"vt220 and rxvt f1-f4", E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~",
                   ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E)},
        DecodeCase{"vt220 and tmux home end", E + "[1~" + E + "[4~", ext(scan::Home) + ext(scan::End)},
        DecodeCase{"rxvt home end", E + "[7~" + E + "[8~", ext(scan::Home) + ext(scan::End)},
        DecodeCase{"rxvt modifiers", E + "[2$" + E + "[3^" + E + "[7@" + E + "[a" + E + "Od",
                   ext(scan::Insert) + ext(scan::Delete) + ext(scan::Home) + ext(scan::Up) + ext(scan::Left)},
        // Linux console
        DecodeCase{"linux f1-f5", E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
                   ext(0x3B) + ext(0x3C) + ext(0x3D) + ext(0x3E) + ext(0x3F)},
        DecodeCase{"keypad in application mode", E + "OM" + E + "Op" + E + "Oy" + E + "Ok", {0x0D, '0', '9', '+'}},
        // several keys in one read
        DecodeCase{"mixed", "a" + E + "[Ab" + E + "[[Ac",
                   Keys{'a'} + ext(scan::Up) + Keys{'b'} + ext(0x3B) + Keys{'c'}},
        // Escape
        DecodeCase{"lone escape", E, {0x1B}},
        DecodeCase{"escape then a sequence", E + E + "[A", Keys{0x1B} + ext(scan::Up)},
        DecodeCase{"escape then a letter", E + "x", {0x1B, 'x'}},
        DecodeCase{"escape before enter", E + "\r", {0x1B, 0x0D}},
        // unknown, broken and unfinished sequences give nothing
        DecodeCase{"unknown numbered", E + "[99~x" + E + "[200~y", {'x', 'y'}},
        DecodeCase{"unknown final", E + "[1;5E" + E + "OE" + E + "[[Z" + "z", {'z'}},
        DecodeCase{"reports", E + "[?6c" + E + "[<0;3;4M" + E + "[2 q" + "k", {'k'}},
        DecodeCase{"stray byte ends a sequence", E + "[12\r" + E + "O\x7f", {0x0D, 0x08}},
        DecodeCase{"unfinished csi", E + "[1;5", {}}, DecodeCase{"unfinished ss3", "q" + E + "O", {'q'}},
        DecodeCase{"unfinished linux", E + "[[", {}},
        DecodeCase{"long parameters", E + "[" + std::string(100, '1') + "~a", {'a'}}));

TEST(KeyDecoder, EscapeWaitsUntilSettled)
{
    KeyDecoder d;
    d.push("\x1b");
    EXPECT_EQ(d.next(), kNoKey);
    // Tells a caller that gets no key that bytes are still held, so it can wait for the rest
    // before it settles the Escape.
    EXPECT_TRUE(d.unfinished());
    d.push("[");
    EXPECT_EQ(d.next(), kNoKey);
    d.push("B");
    // The three pushes ESC, [ and B together make one Down key, handed out over two calls as 0 and
    // the scan code.
    EXPECT_EQ(d.next(), 0);
    EXPECT_EQ(d.next(), scan::Down);
    EXPECT_EQ(d.next(), kNoKey);
    EXPECT_FALSE(d.unfinished());
}

TEST(KeyDecoder, HoldsKeyWithoutTakingIt)
{
    KeyDecoder d;
    EXPECT_FALSE(d.holds_key());
    d.push("\x1b[99~");  // never a key: dropped
    EXPECT_FALSE(d.holds_key());
    // The five bytes of the unknown sequence are gone already, so none of them can turn up later
    // as typed text.
    EXPECT_EQ(d.take_bytes(), "");
    d.push("\x1b");  // may be a key on its way
    EXPECT_TRUE(d.holds_key());
    d.push("[Ax");
    EXPECT_TRUE(d.holds_key());
    EXPECT_TRUE(d.holds_key());
    EXPECT_EQ(d.next(), 0);
    EXPECT_TRUE(d.holds_key());  // the scan code still to come
    EXPECT_EQ(d.next(), scan::Up);
    // Hands over the bytes not yet decoded, here the x behind the arrow key, and leaves the
    // decoder empty.
    EXPECT_EQ(d.take_bytes(), "x");
    EXPECT_FALSE(d.holds_key());
}

}  // namespace

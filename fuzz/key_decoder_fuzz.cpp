// SPDX-License-Identifier: GPL-2.0-or-later
// The key decoder on any bytes a terminal could send, in any split.
//
// Input: the first two bytes seed the split (where the bytes are cut into
// reads and where holds_key() is asked in between); the rest are the bytes.
//
// Properties:
//  - every key is 0..255, and a 0 is always followed by a known scan code;
//  - the keys do not depend on how the bytes were split into reads, nor on
//    holds_key() being asked in between;
//  - once settled, nothing is left: no key, no unfinished sequence, no byte.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/key_decoder.h"

namespace {

const std::set<int> kScanCodes = {
    scan::CtrlAt, scan::BackTab, scan::F1,     scan::F1 + 1, scan::F1 + 2, scan::F1 + 3, scan::F5,     scan::F5 + 1,
    scan::F5 + 2, scan::F5 + 3,  scan::F5 + 4, scan::F10,    scan::F11,    scan::F12,    scan::Home,   scan::Up,
    scan::PgUp,   scan::Left,    scan::Right,  scan::End,    scan::Down,   scan::PgDn,   scan::Insert, scan::Delete,
};

// Takes every key the decoder will give; settled, also what waits for more.
void drain(KeyDecoder& d, bool settled, std::vector<int>& keys)
{
    for (int key = d.next(settled); key != kNoKey; key = d.next(settled))
        keys.push_back(key);
}

std::string show(const std::vector<int>& keys)
{
    std::string s;
    for (const int k : keys)
        s += std::to_string(k) + " ";
    return s;
}

void check_keys(const std::vector<int>& keys)
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        fuzz::check(keys[i] >= 0 && keys[i] <= 255, "a key outside 0..255", [&] { return show(keys); });
        if (keys[i] == 0) {
            fuzz::check(i + 1 < keys.size(), "a 0 without its scan code", [&] { return show(keys); });
            fuzz::check(kScanCodes.count(keys[i + 1]) == 1, "an unknown scan code", [&] { return show(keys); });
            ++i;
        } else {
            fuzz::check(keys[i] != 0x0A && keys[i] != 0x7F, "line feed or DEL delivered raw",
                        [&] { return show(keys); });
        }
    }
}

void check_empty(KeyDecoder& d)
{
    fuzz::check(!d.unfinished(), "an unfinished sequence after settling");
    fuzz::check(!d.holds_key(), "a key left after settling");
    fuzz::check(d.take_byte() == -1, "a byte left after settling");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::uint32_t seed = data[0] << 8 | data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    KeyDecoder whole;
    whole.push(bytes);
    std::vector<int> expected;
    drain(whole, false, expected);
    drain(whole, true, expected);
    check_keys(expected);
    check_empty(whole);

    KeyDecoder split;
    std::vector<int> got;
    for (std::size_t at = 0; at < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = 1 + (seed >> 16) % 7;
        split.push(bytes.substr(at, n));
        at += n;
        if (seed & 0x100)
            split.holds_key();
        if (seed & 0x200)
            drain(split, false, got);
    }
    drain(split, false, got);
    drain(split, true, got);
    fuzz::check(got == expected, "the keys depend on how the bytes were split",
                [&] { return "whole: " + show(expected) + "\nsplit: " + show(got); });
    check_empty(split);
    return 0;
}

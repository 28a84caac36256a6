// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/key_decoder.h"

#include <array>
#include <cstdint>

namespace {

constexpr char kEsc = 0x1B;

struct ByFinal {
    char final;
    int scan;  // an extended key, or -1
    int key;   // an ordinary key (keypad in application mode), or 0
};

// Sequences told apart by their final byte: CSI or SS3, modifiers ignored
// ("ESC [ 1 ; 5 A" is cursor up).
constexpr std::array kByFinal{
    ByFinal{'A', scan::Up, 0},
    ByFinal{'B', scan::Down, 0},
    ByFinal{'C', scan::Right, 0},
    ByFinal{'D', scan::Left, 0},
    ByFinal{'H', scan::Home, 0},
    ByFinal{'F', scan::End, 0},
    ByFinal{'P', scan::F1, 0},
    ByFinal{'Q', scan::F1 + 1, 0},
    ByFinal{'R', scan::F1 + 2, 0},
    ByFinal{'S', scan::F1 + 3, 0},
    ByFinal{'Z', scan::BackTab, 0},
    // rxvt: shifted cursor keys (CSI) and control cursor keys (SS3)
    ByFinal{'a', scan::Up, 0},
    ByFinal{'b', scan::Down, 0},
    ByFinal{'c', scan::Right, 0},
    ByFinal{'d', scan::Left, 0},
};

// The keypad in application mode (SS3 only): ordinary characters.
constexpr std::array kKeypad{
    ByFinal{'M', -1, 0x0D}, ByFinal{'j', -1, '*'}, ByFinal{'k', -1, '+'}, ByFinal{'l', -1, ','}, ByFinal{'m', -1, '-'},
    ByFinal{'n', -1, '.'},  ByFinal{'o', -1, '/'}, ByFinal{'X', -1, '='}, ByFinal{'p', -1, '0'}, ByFinal{'q', -1, '1'},
    ByFinal{'r', -1, '2'},  ByFinal{'s', -1, '3'}, ByFinal{'t', -1, '4'}, ByFinal{'u', -1, '5'}, ByFinal{'v', -1, '6'},
    ByFinal{'w', -1, '7'},  ByFinal{'x', -1, '8'}, ByFinal{'y', -1, '9'},
};

struct ByNumber {
    int number;
    int scan;
};

// "ESC [ n ~" (VT220, xterm, Linux console, tmux/screen; rxvt also ends them
// with $, ^ or @ for its modifiers).
constexpr std::array kByNumber{
    ByNumber{1, scan::Home},    ByNumber{2, scan::Insert},  ByNumber{3, scan::Delete},  ByNumber{4, scan::End},
    ByNumber{5, scan::PgUp},    ByNumber{6, scan::PgDn},    ByNumber{7, scan::Home},    ByNumber{8, scan::End},
    ByNumber{11, scan::F1},     ByNumber{12, scan::F1 + 1}, ByNumber{13, scan::F1 + 2}, ByNumber{14, scan::F1 + 3},
    ByNumber{15, scan::F5},     ByNumber{17, scan::F5 + 1}, ByNumber{18, scan::F5 + 2}, ByNumber{19, scan::F5 + 3},
    ByNumber{20, scan::F5 + 4}, ByNumber{21, scan::F10},    ByNumber{23, scan::F11},    ByNumber{24, scan::F12},
};

bool is_param(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate(char c) { return c >= 0x20 && c <= 0x2F && c != '$'; }
bool is_final(char c) { return c >= 0x40 && c <= 0x7E; }
bool ends_numbered(char c) { return c == '~' || c == '$' || c == '^' || c == '@'; }

// Parameters a key can carry: digits and semicolons ("15", "1;5"). Others
// ('?', '<', ...) start replies and reports, not keys.
bool key_params(std::string_view p)
{
    for (const char c : p)
        if ((c < '0' || c > '9') && c != ';')
            return false;
    return true;
}

int leading_number(std::string_view p)
{
    int n = 0;
    std::size_t i = 0;
    for (; i < p.size() && p[i] >= '0' && p[i] <= '9' && n < 1000; ++i)
        n = n * 10 + (p[i] - '0');
    return i == 0 ? -1 : n;
}

template <typename Table>
const ByFinal* find_final(const Table& table, char final)
{
    for (const ByFinal& e : table)
        if (e.final == final)
            return &e;
    return nullptr;
}

}  // namespace

KeyDecoder::Step KeyDecoder::decode(bool settled) const
{
    const std::size_t n = bytes_.size();
    const Step wait{0, kNoKey, -1};
    const Step drop_all{n, kNoKey, -1};
    if (n == 0)
        return wait;

    const auto c = static_cast<std::uint8_t>(bytes_[0]);
    if (c != kEsc) {
        switch (c) {
        case 0x00: return {1, 0, scan::CtrlAt};
        case 0x0A: return {1, 0x0D, -1};
        case 0x7F: return {1, 0x08, -1};
        default: return {1, c, -1};
        }
    }
    if (n == 1)
        return settled ? Step{1, kEsc, -1} : wait;
    const char intro = bytes_[1];
    if (intro != '[' && intro != 'O')
        return {1, kEsc, -1};  // Escape, then whatever follows as a key of its own

    if (intro == '[' && n >= 3 && bytes_[2] == '[') {  // Linux console: ESC [ [ A..E
        if (n == 3)
            return settled ? drop_all : wait;
        const char f = bytes_[3];
        if (!is_final(f))
            return {3, kNoKey, -1};
        if (f >= 'A' && f <= 'E')
            return {4, 0, scan::F1 + (f - 'A')};
        return {4, kNoKey, -1};
    }

    std::size_t i = 2;
    while (i < n && is_param(bytes_[i]))
        ++i;
    const std::size_t params_end = i;
    if (intro == '[')
        while (i < n && is_intermediate(bytes_[i]))
            ++i;
    if (i == n)
        return settled ? drop_all : wait;

    const char f = bytes_[i];
    const bool numbered = intro == '[' && ends_numbered(f);
    if (!is_final(f) && !numbered)
        return {i, kNoKey, -1};  // a stray byte ends the broken sequence and stays
    const Step unknown{i + 1, kNoKey, -1};
    const std::string_view params(bytes_.data() + 2, params_end - 2);
    if (i != params_end || !key_params(params))
        return unknown;

    if (numbered) {
        const int number = leading_number(params);
        for (const ByNumber& e : kByNumber)
            if (e.number == number)
                return {i + 1, 0, e.scan};
        return unknown;
    }
    if (const ByFinal* e = find_final(kByFinal, f))
        return {i + 1, 0, e->scan};
    if (intro == 'O')
        if (const ByFinal* e = find_final(kKeypad, f))
            return {i + 1, e->key, -1};
    return unknown;
}

int KeyDecoder::next(bool settled)
{
    if (scan_ >= 0) {
        const int s = scan_;
        scan_ = -1;
        return s;
    }
    for (;;) {
        const Step step = decode(settled);
        if (step.used == 0)
            return kNoKey;
        bytes_.erase(0, step.used);
        if (step.scan >= 0) {
            scan_ = step.scan;
            return 0;
        }
        if (step.key != kNoKey)
            return step.key;
    }
}

bool KeyDecoder::holds_key()
{
    if (scan_ >= 0)
        return true;
    for (;;) {
        const Step step = decode(false);
        if (step.used == 0)
            return !bytes_.empty();
        if (step.key != kNoKey || step.scan >= 0)
            return true;
        bytes_.erase(0, step.used);
    }
}

std::string KeyDecoder::take_bytes()
{
    std::string out;
    out.swap(bytes_);
    return out;
}

int KeyDecoder::take_byte()
{
    if (bytes_.empty())
        return -1;
    const auto c = static_cast<std::uint8_t>(bytes_[0]);
    bytes_.erase(0, 1);
    return c;
}

void KeyDecoder::clear()
{
    bytes_.clear();
    scan_ = -1;
}

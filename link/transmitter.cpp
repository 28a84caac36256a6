// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/transmitter.h"

#include "link/timed_wait.h"
#include "link/wire.h"

CharTiming char_timing(std::uint8_t c, FileKind file_kind, std::int32_t dly, int& fast_countdown)
{
    CharTiming t{dly, HOLD_CHAR};
    if (c == 0x0D)
        t.hold_units = file_kind == KIND_BAS ? HOLD_CR_BAS : HOLD_CR;
    if (fast_countdown != 0) {
        if (fast_countdown <= 1)
            t.char_dly = FAST_CHAR_DLY;
        else
            --fast_countdown;
    }
    return t;
}

void send_char(Port& port, Transmitter& tx, std::FILE* echo, bool file_open, FileKind file_kind, int ch,
               TextStyle echo_style)
{
    const std::uint8_t c = wire_code(ch);
    out_data(port, c);
    if (echo != nullptr) {
        const std::string_view text = echo_text(c == 0x0D ? 0x0A : c, echo_style);
        std::fwrite(text.data(), 1, text.size(), echo);
        std::fflush(echo);
    }
    const CharTiming t = char_timing(c, file_kind, port.dly, tx.fast_countdown);
    tx.char_dly = t.char_dly;
    tx.hold_units = t.hold_units;
    hold_data(port, tx.char_dly, static_cast<std::uint8_t>(c | 0x80));
    const std::int64_t units = file_open ? tx.hold_units : 1;
    hold_data(port, units * tx.char_dly, c);
}

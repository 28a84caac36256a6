// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/transmitter.h"

#include "link/wire.h"

CharTiming char_timing(std::uint8_t c, FileKind file_kind, int& fast_countdown)
{
    CharTiming t{CHAR_DLY, HOLD_CHAR};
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
    port.lines->drive_data(c);
    if (echo != nullptr) {
        const std::string_view text = echo_text(c == 0x0D ? 0x0A : c, echo_style);
        std::fwrite(text.data(), 1, text.size(), echo);
        std::fflush(echo);
    }
    const CharTiming t = char_timing(c, file_kind, tx.fast_countdown);
    tx.char_dly = t.char_dly;
    tx.hold_units = t.hold_units;
    port.lines->drive_data(static_cast<std::uint8_t>(c | STROBE_BIT), Hold{tx.char_dly});
    port.lines->drive_data(c, Hold{tx.char_dly, file_open ? tx.hold_units : 1});
}

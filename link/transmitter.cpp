// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/transmitter.h"

#include "link/timed_wait.h"

void send_char(Port& port, Transmitter& tx, std::FILE* echo, bool file_open, FileKind file_kind, int ch,
               TextStyle echo_style)
{
    if (ch >= 'a' && ch <= 'z')
        ch -= 0x20;
    tx.char_dly = port.dly;
    tx.hold_units = 17;
    const auto c = static_cast<std::uint8_t>(ch & 0x7F);
    out_data(port, c);

    std::uint8_t shown = c;
    if (c == 0x0D) {
        tx.hold_units = file_kind == KIND_BAS ? 390 : 195;
        shown = 0x0A;
    }
    if (echo != nullptr) {
        const std::string_view text = echo_text(shown, echo_style);
        std::fwrite(text.data(), 1, text.size(), echo);
        std::fflush(echo);
    }

    if (tx.fast_countdown != 0) {
        if (tx.fast_countdown <= 1)
            tx.char_dly = 10;
        else
            --tx.fast_countdown;
    }

    hold_data(port, tx.char_dly, static_cast<std::uint8_t>(c | 0x80));
    const std::int64_t units = file_open ? tx.hold_units : 1;
    hold_data(port, units * tx.char_dly, c);
}

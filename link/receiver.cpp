// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/receiver.h"

#include "link/control_lines.h"

std::uint16_t check_value(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t r = CHECK_START;
    for (std::size_t i = 0; i < length; ++i) {
        r ^= data[i];
        const bool carry = (r & 0x8000) != 0;
        r = static_cast<std::uint16_t>(r << 1);
        if (carry)
            r ^= CHECK_POLY;
    }
    return r;
}

std::uint8_t get_nibble(Port& port, std::uint8_t previous)
{
    const std::uint8_t expected = previous ^ PHASE_MASK;
    const std::optional<std::uint8_t> v =
        port.lines->await_data(PHASE_MASK, expected & PHASE_MASK, NIBBLE_TIMEOUT, SETTLE);
    if (!v)
        return 0;
    return static_cast<std::uint8_t>(*v | 0xC0);
}

void ack_nibble(Port& port)
{
    port.lines->drive_data(0, Hold{SETTLE});
    port.lines->release_data();
}

void receive_block(Port& port, RxBlock& rx, std::FILE* display)
{
    set_input_mode(port);
    rx.rx_count = 0;
    std::uint8_t previous = 0xE0;  // phase 10: the first nibble expected is a high one
    unsigned accumulator = 0;
    for (;;) {
        const std::uint8_t r = get_nibble(port, previous);
        if (r == 0)
            return;  // the device stopped: the block has ended
        ack_nibble(port);
        previous = r;
        accumulator = accumulator * 16 + (r & NIBBLE_MASK);
        if ((r & PHASE_MASK) == PHASE_LOW) {
            const auto byte = static_cast<std::uint8_t>(accumulator & 0xFF);
            rx.rx_buf[rx.rx_count] = byte;
            if (display != nullptr) {
                if (rx.rx_count % 16 == 0)
                    std::fputs("\n", display);
                std::fprintf(display, " %.2X", byte);
                std::fflush(display);
            }
            ++rx.rx_count;
            previous = 0xE0;
        }
        if (rx.rx_count >= RX_CAPACITY)
            return;  // buffer full: the rest is not acknowledged
    }
}

void end_block(Port& port)
{
    port.lines->drive_data(0);
    f1_pulse(port);
}

bool block_checksum_ok(const RxBlock& rx)
{
    if (rx.rx_count < CHECK_BYTES)
        return false;
    const std::size_t payload = rx.rx_count - CHECK_BYTES;
    const unsigned sent = static_cast<unsigned>(rx.rx_buf[payload]) << 8 | rx.rx_buf[payload + 1];
    return check_value(rx.rx_buf.data(), payload) == sent;
}

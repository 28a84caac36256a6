// Block reception: the device sends bytes four bits at a time on D0-D3, with
// a phase on D5,D4 (01 high nibble, 10 low nibble), each nibble paced by an
// acknowledge from the PC. The block ends when the device stops answering;
// its last two bytes are its 16-bit check value, high byte first.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "link/port.h"

constexpr std::size_t MAX_UPLOAD = 49152;             // data bytes of the largest upload
constexpr std::size_t RX_CAPACITY = MAX_UPLOAD + 2;   // plus the two check bytes

struct RxBlock {
    std::array<std::uint8_t, RX_CAPACITY> rx_buf{};
    std::uint16_t rx_count = 0;
};

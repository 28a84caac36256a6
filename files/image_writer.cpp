// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_writer.h"

#include "files/intel_hex.h"
#include "files/srecord.h"

// Turns a received range into image text or raw bytes. write_image_as checks the range against the
// receive buffer before it reads a byte, has the chosen format built whole in memory and writes it
// in one call.
std::string apl_image_text(std::uint16_t first, const std::uint8_t* bytes, std::size_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out{kDigits[first >> 12], kDigits[(first >> 8) & 0xF], kDigits[(first >> 4) & 0xF],
                    kDigits[first & 0xF]};
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t address = first + i;
        // The first byte opens a line even off a boundary. From 1006, bytes 0 and 1 share a line
        // and byte 2, at 1008, starts the next.
        if (i == 0 || address % 8 == 0)
            out += "\n:";
        out += {' ', kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]};
    }
    out += '\n';
    return out;
}

bool write_image_as(std::uint16_t range_from, std::uint16_t range_to, std::FILE* file, ImageFormat format,
                    const RxBlock& rx)
{
    if (range_to < range_from)
        return false;
    // Kept wider than 16 bits: 0000 to FFFF is 0x10000 bytes.
    const std::size_t length = static_cast<std::size_t>(range_to - range_from) + 1;
    if (length > rx.rx_buf.size())
        return false;
    const std::uint8_t* bytes = rx.rx_buf.data();
    std::string text;
    switch (format) {
    case ImageFormat::Apl: text = apl_image_text(range_from, bytes, length); break;
    case ImageFormat::IntelHex: text = intel_hex_text(range_from, bytes, length); break;
    case ImageFormat::SRecord: text = srecord_text(range_from, bytes, length); break;
    case ImageFormat::Bin:
    case ImageFormat::None: std::fwrite(bytes, 1, length, file); return true;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    return true;
}

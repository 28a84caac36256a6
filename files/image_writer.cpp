// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/image_writer.h"

bool write_image(std::uint16_t range_from, std::uint16_t range_to, std::FILE* file, FileKind kind,
                 const RxBlock& rx)
{
    if (range_to < range_from)
        return false;
    const std::size_t length = static_cast<std::size_t>(range_to - range_from) + 1;
    if (length > rx.rx_buf.size())
        return false;
    if (kind != KIND_APL) {
        std::fwrite(rx.rx_buf.data(), 1, length, file);
        return true;
    }
    std::fprintf(file, "%.4X", range_from);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t address = range_from + i;
        if (i == 0 || address % 8 == 0)
            std::fputs("\n:", file);
        std::fprintf(file, " %.2X", rx.rx_buf[i]);
    }
    std::fputs("\n", file);
    return true;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/calibration.h"

#include <climits>

namespace {
void calibration_unit(Port& port)
{
    for (int i = 0; i < 100; ++i)
        port.lines->drive_data(0);
}

std::int64_t next_tick(Clock& clock, std::int64_t from)
{
    std::int64_t t;
    while ((t = clock.millis()) == from) {
    }
    return t;
}
}  // namespace

void calibrate_dly(Port& port, std::FILE* out)
{
    std::int64_t n = 10;  // 64 bits: a fast port overflows n x 100 in 32
    std::int64_t start = 0;
    std::int64_t end = 0;
    do {
        start = next_tick(port.clock, port.clock.millis());
        for (std::int64_t i = 0; i < n; ++i)
            calibration_unit(port);
        n *= 2;
        end = port.clock.millis();
    } while (end - start < 500);
    n /= 2;
    std::int64_t after = 0;
    while ((after = port.clock.millis()) == end) {
        calibration_unit(port);
        ++n;
    }
    const std::int64_t per_ms = n * 100 / (after - start) + 1;
    use_dly(port, static_cast<std::int32_t>(per_ms > INT32_MAX ? INT32_MAX : per_ms), out);
}

void use_dly(Port& port, std::int32_t dly, std::FILE* out)
{
    port.dly = dly;
    port.lines->set_pace(dly);
    std::fprintf(out, "dly = %ld for 1ms\n", static_cast<long>(port.dly));
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/wire_cost.h"

#include <algorithm>
#include <vector>

#include "link/control_lines.h"
#include "link/wire.h"

Nanos char_cost(const CharTiming& t, bool from_file) { return t.char_dly * (1 + (from_file ? t.hold_units : 1)); }

Nanos nibble_cost() { return 2 * SETTLE; }

Nanos block_end_cost() { return NIBBLE_TIMEOUT + PULSE; }

Nanos block_cost(std::uint32_t bytes, double pace)
{
    const double nibbles = 2.0 * bytes * static_cast<double>(nibble_cost().count()) * pace;
    return Nanos(static_cast<std::int64_t>(nibbles)) + block_end_cost();
}

double block_pace(Port& port)
{
    const Nanos nominal = nibble_cost();
    const std::int64_t samples = std::max<std::int64_t>(3, kPaceSampleNs / nominal.count());
    std::vector<double> paces;
    set_input_mode(port);
    for (std::int64_t i = 0; i < samples; ++i) {
        const std::int64_t start = port.clock.fine_ns();
        (void)port.lines->await_data(0, 0, NIBBLE_TIMEOUT, nominal);
        paces.push_back(static_cast<double>(port.clock.fine_ns() - start) / static_cast<double>(nominal.count()));
    }
    set_output_mode(port);
    // The median: one time slice lost in the sample says nothing of the block.
    std::nth_element(paces.begin(), paces.begin() + static_cast<std::ptrdiff_t>(paces.size() / 2), paces.end());
    return std::max(paces[paces.size() / 2], 1.0);
}

std::string about(Nanos time)
{
    const std::int64_t ms = time.count() / 1'000'000;
    if (ms < 500)
        return "under 0.5 s";
    if (ms < 9950) {
        const std::int64_t tenths = (ms + 50) / 100;
        return "about " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    return "about " + std::to_string((ms + 500) / 1000) + " s";
}

// SPDX-License-Identifier: GPL-2.0-or-later
// The device monitor's grammar: how it reads each line it receives (the
// characters since the last carriage return). docs/protocol.md describes
// the monitor; the simulated device and verify's model of a download both
// read lines here, so that what one takes the other takes too.
//   (empty)        nothing
//   hhhh           1-4 hex digits, blanks around allowed: the current address
//   : hh hh ...    bytes stored from the current address on (wrapping
//                  FFFF -> 0000); the address moves past them. The first
//                  pair may follow the ":" without a blank.
//   U hhhh hhhh    upload request for first..last (swapped if last < first)
//   anything else  ignored, and so is a line of more than MONITOR_LINE_MAX
//                  characters
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t MONITOR_LINE_MAX = 255;

enum class MonitorLineKind { Empty, Address, Data, Upload, Ignored };

struct MonitorLine {
    MonitorLineKind kind = MonitorLineKind::Empty;
    std::uint16_t address = 0;        // Address; Upload: the lower end
    std::uint16_t last = 0;           // Upload: the higher end
    std::vector<std::uint8_t> bytes;  // Data
    std::string why;                  // Ignored: why, with the part of the line at fault
};

MonitorLine read_monitor_line(std::string_view line);

// text in double quotes, cut after 40 bytes, for a message that quotes a
// line of a file; every byte but printable ASCII shows as \xNN
// (platform/shown_text.h), on every stream.
std::string quoted_line(std::string_view text);

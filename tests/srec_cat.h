// SPDX-License-Identifier: GPL-2.0-or-later
// srec_cat (Debian's srecord), a reader and writer of image files that is
// not ours: it makes test images from known bytes and reads back the ones
// we write. Tests that need it skip themselves when it is not installed.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/hex_value.h"

#define SKIP_WITHOUT_SREC_CAT()                                                                            \
    do {                                                                                                   \
        if (!have_srec_cat())                                                                              \
            GTEST_SKIP() << "srec_cat is not installed (Debian package srecord; lpterm-dev test installs " \
                            "it as root)";                                                                 \
    } while (0)

using ByteMap = std::map<std::uint32_t, std::uint8_t>;

inline bool have_srec_cat() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

// srec_cat's name of a format.
inline const char* srec_cat_format(bool intel) { return intel ? "-intel" : "-motorola"; }

// A run of bytes from an address.
struct ByteRun {
    std::uint32_t first = 0;
    std::string bytes;
};

// Writes the runs into `name` in Intel HEX or S-records.
inline bool srec_cat_make(const std::vector<ByteRun>& runs, const std::string& name, bool intel)
{
    std::string command = "srec_cat";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string input = "srec_cat_input" + std::to_string(i) + ".bin";
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fwrite(runs[i].bytes.data(), 1, runs[i].bytes.size(), f);
        std::fclose(f);
        command += " " + input + " -binary -offset " + std::to_string(runs[i].first);
    }
    command += " -o '" + name + "' " + srec_cat_format(intel) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The bytes srec_cat reads from `name`, by address (a byte given twice is
// the later one); nothing when it refuses the file.
inline std::optional<ByteMap> srec_cat_read(const std::string& name, bool intel)
{
    // The ASCII-Hex output: "$A<address>," sets the address, then bytes as
    // pairs of digits; STX, ETX and a "$S<sum>," trailer around them.
    const std::string command = "srec_cat '" + name + "' " + srec_cat_format(intel) +
                                " -contradictory-bytes=warning -o - -ascii_hex 2>/dev/null";
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return std::nullopt;
    std::string out;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
        out.append(chunk, got);
    if (pclose(p) != 0)
        return std::nullopt;
    ByteMap bytes;
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] == '$') {
            const std::size_t comma = out.find(',', i);
            if (comma == std::string::npos)
                return std::nullopt;
            if (out[i + 1] == 'A')
                address = static_cast<std::uint32_t>(std::stoul(out.substr(i + 2, comma - i - 2), nullptr, 16));
            i = comma + 1;
        } else if (i + 1 < out.size() && hex_value(out[i]) >= 0 && hex_value(out[i + 1]) >= 0) {
            bytes[address++] = static_cast<std::uint8_t>(hex_value(out[i]) * 16 + hex_value(out[i + 1]));
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes;
}

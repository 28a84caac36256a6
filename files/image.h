// SPDX-License-Identifier: GPL-2.0-or-later
// An image: which bytes a file says the device's memory holds, by address.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kAddressSpace = 0x10000;

// The bytes an image gives, by address.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kAddressSpace);
    std::vector<bool> covered = std::vector<bool>(kAddressSpace);
};

// first..last, both included.
struct Span {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct ImageError {
    unsigned line = 0;  // 1-based line of the file; 0: the file as a whole
    std::string what;
};

// The covered addresses as maximal runs, in address order.
std::vector<Span> covered_spans(const Image& image);

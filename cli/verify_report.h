// SPDX-License-Identifier: GPL-2.0-or-later
// Checking the blocks read back against the image, and what is said about it
// on standard output:
//   Verifying 2004-2033: 48 bytes          a line per span, before its block
//   2010: device 00, file 4C               the first 16 differences in all
//   Read 1 block, 256 bytes of memory.
//   3 of 48 bytes differ.                  or "48 bytes verified, all equal."
// A block that did not arrive intact is not compared; its bytes are counted
// apart and a line after the summary says how many.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/verify_plan.h"
#include "files/image_reader.h"

constexpr unsigned kShownDifferences = 16;

struct VerifyTally {
    std::uint32_t compared = 0;  // image bytes compared with the device
    std::uint32_t differ = 0;
    std::uint32_t unread = 0;       // image bytes in blocks that did not arrive intact
    std::uint32_t blocks = 0;       // blocks read intact
    std::uint32_t memory_read = 0;  // bytes of device memory those blocks carried
    unsigned shown = 0;             // difference lines printed
};

void announce_spans(std::FILE* out, const ReadBlock& block);

// data holds the device's bytes from block.first on.
void compare_block(const Image& image, const ReadBlock& block, const std::uint8_t* data, VerifyTally& tally,
                   std::FILE* out);

// Counts a block that did not arrive intact.
void skip_block(const ReadBlock& block, VerifyTally& tally);

void print_summary(std::FILE* out, const VerifyTally& tally);

// "252 bytes of memory read in 1 block": memory without the check bytes,
// counted as the summary above counts it, for the line a verify shown in
// progress ends with.
std::string memory_read_text(std::uint64_t memory, std::size_t blocks);

// 0 when every byte was read and equal, 3 otherwise.
int verify_status(const VerifyTally& tally);

// One block read back: status 0 with data (the bytes from block.first on),
// 3 when the block did not arrive intact (reported by the reader), any
// other status ends the verification with that status.
struct BlockRead {
    int status = 0;
    const std::uint8_t* data = nullptr;
};
using BlockReader = std::function<BlockRead(const ReadBlock&)>;

// Reads and compares each block in turn, then prints the summary. Returns
// the exit status: 0 all equal, 3 a difference or a block not intact, or
// the status the reader stopped with (no summary then).
int verify_blocks(const Image& image, const std::vector<ReadBlock>& blocks, const BlockReader& read, std::FILE* out);

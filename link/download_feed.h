// SPDX-License-Identifier: GPL-2.0-or-later
// The download feed: how the bytes of a file of a given kind become the
// characters the device receives. Every path that types a file (the main
// loop's get_fchr, and through it --send, --load and the upload script) and
// every path that works out what typing one does (verify's model of a
// download, the estimates) takes its characters from feed_next; the rules
// are written here alone:
//   - a CR is dropped and the byte after it taken, so CR LF and LF each end
//     a line as one CR (a lone CR before anything else vanishes);
//   - an LF goes out as CR;
//   - in an APL file "$" and the next byte, taken raw (a-z as A-Z), give the
//     two hex digits of that user variable; a byte that names none gives
//     "EE" and is reported;
//   - a byte 0 ends the file as its end does;
//   - in a TUR file "T" is a marker: it is not sent and starts the fast-mode
//     countdown; an "X" from any file ends fast mode and is sent
//     (apply_markers);
//   - the device gets each character as wire_code makes it
//     (link/transmitter.h): bit 7 does not reach the wire.
// A key waiting at the keyboard ends the file after the byte in hand, which
// is lost.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "link/file_kind.h"

inline constexpr char hex_digits[] = "0123456789ABCDEF";

constexpr int FEED_END = -1;  // a source's end

// Where the feed takes its bytes: a file, or text in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int take() = 0;                   // the next byte (0..255), or FEED_END
    virtual std::uint64_t taken() const = 0;  // bytes taken so far
    virtual bool key_waiting() = 0;           // a key waiting: the file ends
};

// A file, read byte by byte; `taken` counts what was read.
class FileSource : public ByteSource {
public:
    FileSource(std::FILE* file, std::uint64_t& taken) : file_(file), taken_(taken) {}
    int take() override;
    std::uint64_t taken() const override { return taken_; }
    bool key_waiting() override { return false; }  // no keyboard behind it

private:
    std::FILE* file_;
    std::uint64_t& taken_;
};

// The feed's state between characters, which lives from file to file.
struct FeedState {
    std::uint16_t pending_char = 0;  // second hex digit of a $ reference, or 0
    std::array<std::uint8_t, 16> user_vars{};
};

enum class FeedStep {
    Char,  // ch is the next character
    End,   // the file has ended
    Key,   // a key is waiting; the byte in hand is lost
    Nul,   // the file holds a byte 0 at `offset`
};

struct Fed {
    FeedStep step = FeedStep::End;
    int ch = 0;                   // Char: the character for the transmitter (1..255)
    std::uint64_t offset = 0;     // the offset in the file of the byte ch (or the 0) came from
    int bad_variable = FEED_END;  // ch is the first "E" of a "$" that names no variable: the byte
                                  // after the "$", or FEED_END at the end of the file
    bool bad_reference = false;
};

Fed feed_next(FeedState& state, FileKind kind, ByteSource& source);

// A TUR marker or an "X", applied to the fast-mode countdown as the main
// loop applies them: false when ch is a marker and not sent.
bool apply_markers(int ch, bool tur_mode, int& fast_countdown);

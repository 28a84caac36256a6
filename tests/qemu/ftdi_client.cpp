// SPDX-License-Identifier: GPL-2.0-or-later
// A small libftdi1 client of the USB guest test: it opens the emulated
// FT232H (tests/qemu/ft232h_gadget.cpp) as any libftdi program does,
// through libusb and the kernel's USB core, and checks the chip against
// FTDI's documentation, or measures what the bridge's work costs there.
//
//   lpterm_usb_client check   the chip's identity and EEPROM, the latency
//                             timer, pins set and read back on both
//                             buses, a clocked delay's length, a bad
//                             command's answer, the pins by control request
//   lpterm_usb_client bench [KIB]
//                             a round trip; a character, a nibble and a
//                             block of KIB KiB (8 by default) over the
//                             bridge (the data lines on ACBUS, the control
//                             lines on ADBUS4-7, each hold clocked on the
//                             chip, in lpterm's own commands:
//                             platform/linux/mpsse_commands.h), beside the
//                             ISA port's wire time of the same work
//
// Each result is one line, "check NAME VALUE" or "bench NAME VALUE".
#include <libftdi1/ftdi.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/receiver.h"
#include "link/transmitter.h"
#include "link/wire.h"
#include "link/wire_cost.h"
#include "platform/linux/mpsse_commands.h"

namespace {
constexpr int kVendor = 0x0403;
constexpr int kProduct = 0x6014;

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Chip {
    ftdi_context* ftdi = nullptr;
    bool ok = true;

    void fail(const char* what)
    {
        std::printf("check fail %s: %s\n", what, ftdi_get_error_string(ftdi));
        ok = false;
    }
    bool write(const std::vector<std::uint8_t>& bytes)
    {
        if (ftdi_write_data(ftdi, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
            fail("write");
            return false;
        }
        return true;
    }
    // The commands queued, written; the queue emptied.
    bool send(MpsseCommands& c)
    {
        const bool written = write(c.bytes());
        c.clear();
        return written;
    }
    // Reads n bytes, as long as status-only packets keep coming, 5 s at most.
    std::vector<std::uint8_t> read(std::size_t n)
    {
        std::vector<std::uint8_t> out(n);
        std::size_t got = 0;
        const std::int64_t end = now_ns() + 5'000'000'000;
        while (got < n && now_ns() < end) {
            const int r = ftdi_read_data(ftdi, out.data() + got, static_cast<int>(n - got));
            if (r < 0) {
                fail("read");
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
};

bool open_chip(Chip& chip)
{
    chip.ftdi = ftdi_new();
    if (chip.ftdi == nullptr || ftdi_usb_open(chip.ftdi, kVendor, kProduct) < 0) {
        chip.fail("open");
        return false;
    }
    return true;
}

// MPSSE at 1 MHz, synchronised, the control lines idle, the data lines
// released: lpterm's start.
bool start_mpsse(Chip& chip)
{
    if (ftdi_set_latency_timer(chip.ftdi, 16) < 0 || ftdi_set_bitmode(chip.ftdi, 0, BITMODE_RESET) < 0 ||
        ftdi_set_bitmode(chip.ftdi, 0, BITMODE_MPSSE) < 0 || ftdi_tcioflush(chip.ftdi) < 0) {
        chip.fail("mpsse");
        return false;
    }
    chip.write({0xAA, 0x87});
    const std::vector<std::uint8_t> echo = chip.read(2);
    std::printf("check bad_command");
    for (const std::uint8_t b : echo)
        std::printf(" %02X", b);
    std::printf("\n");
    MpsseCommands c;
    c.setup();
    c.set_control(CTRL_IDLE);
    c.set_data(0, false);
    return chip.send(c);
}

int check()
{
    Chip chip;
    if (!open_chip(chip))
        return 1;
    std::printf("check type %d\n", chip.ftdi->type == TYPE_232H ? 232 : -1);
    std::printf("check packet %u\n", chip.ftdi->max_packet_size);
    char manufacturer[64] = "", product[64] = "", serial[64] = "";
    if (ftdi_read_eeprom(chip.ftdi) == 0 && ftdi_eeprom_decode(chip.ftdi, 0) == 0 &&
        ftdi_eeprom_get_strings(chip.ftdi, manufacturer, 64, product, 64, serial, 64) == 0)
        std::printf("check eeprom %s|%s|%s\n", manufacturer, product, serial);
    else
        chip.fail("eeprom");
    if (!start_mpsse(chip))
        return 1;
    unsigned char latency = 0;
    ftdi_get_latency_timer(chip.ftdi, &latency);
    std::printf("check latency %d\n", latency);

    // Both buses set and read back: ADBUS0-3 inputs read high.
    chip.write({0x80, 0x50, 0xF0, 0x81, 0x82, 0x5A, 0xFF, 0x83, 0x87});
    const std::vector<std::uint8_t> back = chip.read(2);
    std::printf("check pins %02X %02X\n", back.size() > 0 ? back[0] : 0, back.size() > 1 ? back[1] : 0);
    unsigned char pins = 0;
    ftdi_read_pins(chip.ftdi, &pins);
    std::printf("check read_pins %02X\n", pins);
    unsigned short status = 0;
    ftdi_poll_modem_status(chip.ftdi, &status);
    std::printf("check modem_status %04X\n", status);

    // A clocked delay of 50 ms between two reads: the answer comes no sooner.
    MpsseCommands c;
    c.read_data();
    c.send_immediate();
    c.delay(50ms);
    c.read_data();
    c.send_immediate();
    const std::int64_t start = now_ns();
    chip.send(c);
    chip.read(1);
    const std::int64_t first = now_ns();
    chip.read(1);
    std::printf("check delay_us %lld (first answer after %lld)\n", static_cast<long long>((now_ns() - start) / 1000),
                static_cast<long long>((first - start) / 1000));
    c.set_control(CTRL_IDLE);
    c.set_data(0, false);
    chip.send(c);
    ftdi_usb_close(chip.ftdi);
    ftdi_free(chip.ftdi);
    std::printf("check done %s\n", chip.ok ? "ok" : "failed");
    return chip.ok ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One character from a file: D7 with the code for the strobe, the code for
// its hold, then the chip's answer (a read, sent at once) once it is done.
void key(Chip& chip, std::uint8_t code)
{
    const CharTiming t{CHAR_DLY, code == '\r' ? HOLD_CR : HOLD_CHAR};
    MpsseCommands c;
    c.set_data(static_cast<std::uint8_t>(code | STROBE_BIT), true);
    c.delay(t.char_dly);
    c.set_data(code, true);
    c.delay(t.char_dly * t.hold_units);
    c.read_data();
    c.send_immediate();
    chip.send(c);
    chip.read(1);
}

// The nibbles of one block, each as the wire has it: the phase waited for
// (read until it shows), a settle, the nibble read, the acknowledge (the
// lines driven low for a settle, then let go). One round trip a nibble.
std::vector<std::uint8_t> receive(Chip& chip, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    std::uint8_t phase = PHASE_HIGH, acc = 0;
    MpsseCommands c;
    c.set_data(0, false);
    while (out.size() < bytes) {
        c.delay(SETTLE);
        c.read_data();
        c.send_immediate();
        chip.send(c);
        const std::vector<std::uint8_t> v = chip.read(1);
        if (v.empty() || (v[0] & PHASE_MASK) != phase) {
            if (v.empty() || (v[0] & PHASE_MASK) == PHASE_MASK)
                break;  // the device let go: the block is over
            continue;
        }
        acc = static_cast<std::uint8_t>(acc << 4 | (v[0] & NIBBLE_MASK));
        if (phase == PHASE_LOW)
            out.push_back(acc);
        phase ^= PHASE_MASK;
        c.set_data(0, true);  // the acknowledge, sent with the next nibble's read
        c.delay(SETTLE);
        c.set_data(0, false);
    }
    chip.send(c);
    return out;
}

int bench(std::size_t kib)
{
    Chip chip;
    if (!open_chip(chip) || !start_mpsse(chip))
        return 1;
    MpsseCommands trip;
    trip.read_data();
    trip.send_immediate();
    std::vector<double> trips;
    for (int i = 0; i < 200; ++i) {
        const std::int64_t start = now_ns();
        chip.write(trip.bytes());
        chip.read(1);
        trips.push_back(static_cast<double>(now_ns() - start) / 1000.0);
    }
    std::printf("bench round_trip_us %.0f\n", median(trips));

    const std::string line = "1000\r";
    std::int64_t start = now_ns();
    for (const char ch : line)
        key(chip, static_cast<std::uint8_t>(ch));
    const double chars_ms = static_cast<double>(now_ns() - start) / 1e6;
    const CharTiming file_char{CHAR_DLY, HOLD_CHAR};
    const CharTiming file_cr{CHAR_DLY, HOLD_CR};
    const double isa_ms =
        static_cast<double>((4 * char_cost(file_char, true) + char_cost(file_cr, true)).count()) / 1e6;
    std::printf("bench line_ms %.1f isa %.1f\n", chars_ms, isa_ms);
    std::printf("bench char_us %.0f isa %lld\n", (chars_ms - isa_ms) * 1000.0 / 5 + 18000.0,
                static_cast<long long>(char_cost(file_char, true).count() / 1000));

    // KIB KiB from 0x1000 on, and the two check bytes.
    const std::size_t payload = kib * 1024;
    char request[32];
    std::snprintf(request, sizeof request, "U 1000 %04zX\r", 0x1000 + payload - 1);
    for (const char* ch = request; *ch != '\0'; ++ch)
        key(chip, static_cast<std::uint8_t>(*ch));
    const std::size_t bytes = payload + CHECK_BYTES;
    start = now_ns();
    const std::vector<std::uint8_t> got = receive(chip, bytes);
    const double block_ms = static_cast<double>(now_ns() - start) / 1e6;
    bool same = got.size() == bytes;
    for (std::size_t i = 0; same && i < payload; ++i)
        same = got[i] == static_cast<std::uint8_t>(((0x1000 + i) >> 8) ^ ((0x1000 + i) & 0xFF));
    same = same && (got[payload] << 8 | got[payload + 1]) == check_value(got.data(), payload);
    std::printf("bench block_bytes %zu %s\n", got.size(), same ? "as the device's memory, check value right" : "wrong");
    std::printf("bench block_ms %.0f isa %lld\n", block_ms,
                static_cast<long long>((block_cost(bytes) - block_end_cost()).count() / 1'000'000));
    std::printf("bench nibble_us %.0f isa %lld\n", block_ms * 1000.0 / (2.0 * static_cast<double>(bytes)),
                static_cast<long long>(nibble_cost().count() / 1000));
    ftdi_usb_close(chip.ftdi);
    ftdi_free(chip.ftdi);
    return chip.ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "check")
        return check();
    if (what == "bench") {
        const long kib = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 8;
        return bench(kib >= 1 && kib <= 47 ? static_cast<std::size_t>(kib) : 8);
    }
    std::fprintf(stderr, "usage: lpterm_usb_client check|bench [KIB]\n");
    return 2;
}

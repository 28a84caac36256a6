// SPDX-License-Identifier: GPL-2.0-or-later
// The project's own FT232H for the USB guest test: a USB gadget written in
// user space on the kernel's gadgetfs (over dummy_hcd, whose host side the
// same kernel's USB core enumerates), with the simulated device on its
// pins (tests/qemu/ft232h_chip.h). Run in the guest with gadgetfs mounted
// on /dev/gadget:
//
//   lpterm_usb_gadget [--serial=S] [--faults=LIST] [--data-on=ACBUS|ADBUS] RECORD
//
// --data-on says how the cable is wired (tests/qemu/ft232h_pins.h): the
// data lines on ACBUS (the default, lpterm's bridge) or on ADBUS.
// It plugs in, serves until SIGTERM, then writes what the device saw to
// RECORD. An unplug fault closes the gadget (the host sees the device go)
// and plugs it in again a moment later, the device's memory kept.
//
// gadgetfs hands every request it does not answer itself (strings, FTDI's
// vendor requests whatever their recipient, SET_CONFIGURATION) to ep0's
// reader. Endpoint I/O is synchronous, one thread a direction, and one more
// runs the MPSSE. dummy_hcd completes an IN write of 64 bytes or less at
// once into one FIFO of its own when nothing is queued, so a status-only
// packet may wait there, unseen, until the host reads; the next one then
// blocks in write(), and data that comes meanwhile calls it off with a
// signal (the write gives up its request), so that at most that one stale
// status packet comes before the data.
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/qemu/ft232h_chip.h"

namespace {
constexpr const char* kUdc = "/dev/gadget/dummy_udc";
constexpr const char* kInFile = "/dev/gadget/ep1in-bulk";
constexpr const char* kOutFile = "/dev/gadget/ep2out-bulk";
constexpr int kCancelSignal = SIGUSR1;  // a blocked status-only packet gives way to data
constexpr int kStopSignal = SIGUSR2;    // endpoint I/O ends
constexpr auto kReplugDelay = std::chrono::milliseconds(300);

volatile sig_atomic_t g_cancelled = 0;

void on_cancel(int) { g_cancelled = 1; }
void on_stop(int) {}

void say(const char* fmt, const char* what)
{
    std::fprintf(stderr, "lpterm_usb_gadget: ");
    std::fprintf(stderr, fmt, what);
    std::fprintf(stderr, "\n");
}

bool write_all(int fd, const std::vector<std::uint8_t>& bytes)
{
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_tag(std::vector<std::uint8_t>& out, std::uint32_t tag)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&tag);
    out.insert(out.end(), p, p + sizeof tag);
}

void set_signal_mask(int how, int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(how, &set, nullptr);
}

// One connection's endpoints and threads: from SET_CONFIGURATION to a
// disconnect or an unplug.
class Connection {
public:
    explicit Connection(Ft232hChip& chip) : chip_(chip) {}
    ~Connection() { stop(); }

    bool start()
    {
        in_ = open_endpoint(kInFile, kBulkIn);
        out_ = open_endpoint(kOutFile, kBulkOut);
        if (in_ < 0 || out_ < 0) {
            stop();
            return false;
        }
        chip_.start_io();
        engine_ = std::thread([this] { chip_.run_engine(); });
        reader_ = std::thread([this] { read_commands(); });
        writer_ = std::thread([this] { write_packets(); });
        chip_.on_data_during_status(&Connection::wake, this);
        return true;
    }

    void stop()
    {
        chip_.stop_io();
        for (std::thread* t : {&reader_, &writer_}) {
            if (!t->joinable())
                continue;
            const pthread_t handle = t->native_handle();
            // Until it has left its read or write: a signal ends the wait.
            for (int i = 0; i < 100 && !done(*t); ++i) {
                pthread_kill(handle, kStopSignal);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            t->join();
        }
        if (engine_.joinable())
            engine_.join();
        chip_.on_data_during_status(nullptr, nullptr);
        for (int* fd : {&in_, &out_}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

private:
    static void wake(void* context)
    {
        auto* self = static_cast<Connection*>(context);
        if (self->writer_.joinable())
            pthread_kill(self->writer_.native_handle(), kCancelSignal);
    }

    bool done(std::thread& t) { return (&t == &reader_ ? reader_done_ : writer_done_).load(); }

    // An endpoint enabled at the speed connected: its descriptors, tag 1.
    static int open_endpoint(const char* path, std::uint8_t address)
    {
        const int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            say("cannot open %s", path);
            return -1;
        }
        std::vector<std::uint8_t> config;
        put_tag(config, 1);
        append(config, endpoint_descriptor(address, false));
        append(config, endpoint_descriptor(address, true));
        if (!write_all(fd, config)) {
            say("cannot configure %s", path);
            close(fd);
            return -1;
        }
        return fd;
    }

    void read_commands()
    {
        std::vector<std::uint8_t> packet(kHighSpeedPacket);
        while (chip_.wait_for_room()) {
            const ssize_t n = read(out_, packet.data(), packet.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (n > 0)
                chip_.take_commands(packet.data(), static_cast<std::size_t>(n));
        }
        reader_done_ = true;
    }

    void write_packets()
    {
        std::vector<std::uint8_t> packets;
        bool status_only = false;
        for (;;) {
            g_cancelled = 0;
            if (!chip_.next_packets(packets, status_only))
                break;
            bool cancelled = false;
            ssize_t n = 0;
            if (status_only) {
                set_signal_mask(SIG_UNBLOCK, kCancelSignal);
                if (g_cancelled == 0)
                    n = write(in_, packets.data(), packets.size());
                cancelled = g_cancelled != 0 && (n <= 0);
                set_signal_mask(SIG_BLOCK, kCancelSignal);
            } else {
                n = write(in_, packets.data(), packets.size());
            }
            if (n < 0 && errno != EINTR)
                break;
            chip_.sent(packets, status_only, cancelled || n < 0);
        }
        writer_done_ = true;
    }

    Ft232hChip& chip_;
    int in_ = -1;
    int out_ = -1;
    std::thread engine_;
    std::thread reader_;
    std::thread writer_;
    std::atomic<bool> reader_done_{false};
    std::atomic<bool> writer_done_{false};
};

class Gadget {
public:
    Gadget(Ft232hChip& chip, ChipStrings strings, int signals)
        : chip_(chip), strings_(std::move(strings)), signals_(signals)
    {}

    // Plugged in until an unplug fault (true) or SIGTERM (false).
    bool serve()
    {
        ep0_ = open(kUdc, O_RDWR | O_CLOEXEC);
        if (ep0_ < 0) {
            say("cannot open %s (is gadgetfs mounted on /dev/gadget, dummy_hcd loaded?)", kUdc);
            return false;
        }
        std::vector<std::uint8_t> d;
        put_tag(d, 0);
        append(d, config_descriptor(false));
        append(d, config_descriptor(true));
        append(d, device_descriptor());
        if (!write_all(ep0_, d)) {
            say("%s refused the descriptors", kUdc);
            close(ep0_);
            return false;
        }
        chip_.count_plug(false);
        bool unplug = false;
        for (;;) {
            pollfd fds[2] = {{ep0_, POLLIN, 0}, {signals_, POLLIN, 0}};
            poll(fds, 2, 5);
            if ((fds[1].revents & POLLIN) != 0)
                break;
            if (chip_.unplug_wanted()) {
                unplug = true;
                break;
            }
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0 && !events())
                break;
        }
        connection_.reset();
        close(ep0_);
        ep0_ = -1;
        if (unplug)
            chip_.count_plug(true);
        return unplug;
    }

private:
    bool events()
    {
        usb_gadgetfs_event ev[5];
        const ssize_t n = read(ep0_, ev, sizeof ev);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN || errno == EIDRM;
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof ev[0]); ++i) {
            switch (ev[i].type) {
            case GADGETFS_SETUP: setup(ev[i].u.setup); break;
            case GADGETFS_DISCONNECT: connection_.reset(); break;
            default: break;  // connect, suspend
            }
        }
        return true;
    }

    void ack() { (void)!read(ep0_, nullptr, 0); }
    void stall(bool in)
    {
        std::uint8_t b = 0;
        if (in)
            (void)!read(ep0_, &b, 0);
        else
            (void)!write(ep0_, &b, 0);
    }
    void answer(const usb_ctrlrequest& s, const std::vector<std::uint8_t>& bytes)
    {
        const std::size_t n = std::min<std::size_t>(bytes.size(), s.wLength);
        (void)!write(ep0_, bytes.data(), n);
    }

    void setup(const usb_ctrlrequest& s)
    {
        const bool in = (s.bRequestType & USB_DIR_IN) != 0;
        if ((s.bRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR) {
            const auto reply = chip_.control({in, s.bRequest, s.wValue, s.wIndex, s.wLength});
            if (!reply)
                stall(in);
            else if (in)
                answer(s, *reply);
            else
                ack();
            return;
        }
        if ((s.bRequestType & USB_TYPE_MASK) != USB_TYPE_STANDARD) {
            stall(in);
            return;
        }
        switch (s.bRequest) {
        case USB_REQ_GET_DESCRIPTOR: {
            const std::vector<std::uint8_t> str = (s.wValue >> 8) == USB_DT_STRING
                                                      ? string_descriptor(strings_, s.wValue & 0xFF)
                                                      : std::vector<std::uint8_t>{};
            if (str.empty())
                stall(in);
            else
                answer(s, str);
            return;
        }
        case USB_REQ_SET_CONFIGURATION:
            connection_.reset();
            if (s.wValue == 1) {
                connection_ = std::make_unique<Connection>(chip_);
                if (!connection_->start())
                    connection_.reset();
            }
            ack();
            return;
        case USB_REQ_SET_INTERFACE:
            if (s.wValue == 0 && s.wIndex == 0)
                ack();
            else
                stall(in);
            return;
        default: stall(in); return;
        }
    }

    Ft232hChip& chip_;
    ChipStrings strings_;
    int signals_;
    int ep0_ = -1;
    std::unique_ptr<Connection> connection_;
};

void install_handler(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked endpoint read or write ends
    sigaction(sig, &sa, nullptr);
}
}  // namespace

int main(int argc, char** argv)
{
    ChipStrings strings;
    std::vector<ChipFault> faults;
    BridgePins::Wiring wiring = BridgePins::Wiring::DataOnAcbus;
    const char* record_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--serial=", 0) == 0) {
            strings.serial = a.substr(9);
        } else if (a.rfind("--faults=", 0) == 0) {
            const auto parsed = parse_chip_faults(a.substr(9));
            if (!parsed) {
                say("bad --faults: %s", a.c_str());
                return 2;
            }
            faults = *parsed;
        } else if (a == "--data-on=ACBUS" || a == "--data-on=ADBUS") {
            wiring = a == "--data-on=ADBUS" ? BridgePins::Wiring::DataOnAdbus : BridgePins::Wiring::DataOnAcbus;
        } else if (record_path == nullptr && a[0] != '-') {
            record_path = argv[i];
        } else {
            say("usage: lpterm_usb_gadget [--serial=S] [--faults=LIST] [--data-on=ACBUS|ADBUS] RECORD (%s?)",
                a.c_str());
            return 2;
        }
    }
    if (record_path == nullptr) {
        say("usage: lpterm_usb_gadget [--serial=S] [--faults=LIST] [--data-on=ACBUS|ADBUS] RECORD%s", "");
        return 2;
    }

    install_handler(kCancelSignal, on_cancel);
    install_handler(kStopSignal, on_stop);
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, kCancelSignal);  // unblocked only by the IN writer, around a status-only packet
    pthread_sigmask(SIG_BLOCK, &ends, nullptr);
    sigdelset(&ends, kCancelSignal);
    const int signals = signalfd(-1, &ends, SFD_CLOEXEC);

    Ft232hChip chip(strings, faults, wiring);
    Gadget gadget(chip, strings, signals);
    chip.power_up();
    while (gadget.serve()) {
        std::this_thread::sleep_for(kReplugDelay);
        chip.power_up();
    }
    std::FILE* record = std::fopen(record_path, "w");
    if (record == nullptr) {
        say("cannot write %s", record_path);
        return 1;
    }
    chip.write_record(record);
    std::fclose(record);
    return 0;
}

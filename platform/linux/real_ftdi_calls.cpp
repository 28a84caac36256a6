// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/linux/real_ftdi_calls.h"

#include <ftdi.h>
#include <libusb.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <string>

#include "platform/linux/ftdi_name.h"

namespace {
constexpr char kSysfsUsb[] = "/sys/bus/usb/devices/";

// The first line of a small sysfs file; empty when there is none.
std::string first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The name of the driver bound to the interface at `path`; empty: none.
std::string driver_at(const std::string& path)
{
    std::array<char, PATH_MAX> target{};
    const ssize_t n = readlink((path + "/driver").c_str(), target.data(), target.size() - 1);
    if (n <= 0)
        return {};
    const std::string link(target.data(), static_cast<std::size_t>(n));
    return link.substr(link.find_last_of('/') + 1);
}

// Where the board sits: bus, address, port path, its descriptor's ids.
bool describe(libusb_device* dev, FtdiDevice& d)
{
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(dev, &desc) != 0)
        return false;
    d.vendor = desc.idVendor;
    d.product = desc.idProduct;
    d.release = desc.bcdDevice;
    d.bus = libusb_get_bus_number(dev);
    d.address = libusb_get_device_address(dev);
    std::array<std::uint8_t, 8> path{};
    const int depth = libusb_get_port_numbers(dev, path.data(), static_cast<int>(path.size()));
    d.ports = std::to_string(d.bus) + "-";
    for (int i = 0; i < depth; ++i)
        d.ports += (i > 0 ? "." : "") + std::to_string(path[static_cast<std::size_t>(i)]);
    return true;
}

// What the kernel knows of it, from sysfs: its serial number, its
// interfaces' drivers; and whether the user may open its node.
void add_kernel_view(FtdiDevice& d)
{
    const std::string dir = kSysfsUsb + d.ports;
    d.serial = first_line(dir + "/serial");
    const int interfaces = is_ft2232h(d) ? 2 : 1;
    for (int i = 0; i < interfaces; ++i)
        d.drivers.push_back(driver_at(dir + ":1." + std::to_string(i)));
    d.may_open = access(usb_node(d).c_str(), R_OK | W_OK) == 0;
}

class RealChannel : public FtdiChannel {
public:
    RealChannel(ftdi_context* ctx, FtdiDevice device) : ctx_(ctx), device_(std::move(device)) {}
    ~RealChannel() override
    {
        ftdi_usb_close(ctx_);
        ftdi_free(ctx_);
    }
    RealChannel(const RealChannel&) = delete;
    RealChannel& operator=(const RealChannel&) = delete;

    const FtdiDevice& device() const override { return device_; }
    int set_bitmode(std::uint8_t mask, std::uint8_t mode) override { return ftdi_set_bitmode(ctx_, mask, mode); }
    int set_latency_timer(std::uint8_t ms) override { return ftdi_set_latency_timer(ctx_, ms); }
    int purge() override { return ftdi_tcioflush(ctx_); }
    int write(const std::uint8_t* data, int size) override { return ftdi_write_data(ctx_, data, size); }
    int read(std::uint8_t* data, int size) override { return ftdi_read_data(ctx_, data, size); }
    std::string error_string() override { return ftdi_get_error_string(ctx_); }

private:
    ftdi_context* ctx_;
    FtdiDevice device_;
};

class RealFtdiCalls : public FtdiCalls {
public:
    RealFtdiCalls() = default;
    ~RealFtdiCalls() override
    {
        if (ctx_ != nullptr)
            ftdi_free(ctx_);
    }
    RealFtdiCalls(const RealFtdiCalls&) = delete;
    RealFtdiCalls& operator=(const RealFtdiCalls&) = delete;

    Error start() override
    {
        if (ctx_ == nullptr)
            ctx_ = ftdi_new();
        if (ctx_ == nullptr)
            return Error(EIO, "libftdi could not start libusb (ftdi_new)");
        return {};
    }

    Result<std::vector<FtdiDevice>> list() override
    {
        ftdi_device_list* found = nullptr;
        const int n = ftdi_usb_find_all(ctx_, &found, 0, 0);
        if (n < 0)
            return Error(EIO, ftdi_get_error_string(ctx_));
        std::vector<FtdiDevice> boards;
        for (ftdi_device_list* p = found; p != nullptr; p = p->next) {
            FtdiDevice d;
            if (!describe(p->dev, d) || d.vendor != kFtdiVendor ||
                (d.product != kFt232hProduct && d.product != kFt2232hProduct))
                continue;
            add_kernel_view(d);
            boards.push_back(std::move(d));
        }
        ftdi_list_free(&found);
        return boards;
    }

    Result<std::unique_ptr<FtdiChannel>> open(const std::string& description, int channel) override
    {
        ftdi_context* c = ftdi_new();
        if (c == nullptr)
            return Error(EIO, "libftdi could not start libusb (ftdi_new)");
        ftdi_set_interface(c, channel == kChannelB ? INTERFACE_B : INTERFACE_A);
        errno = 0;
        const int rc = ftdi_usb_open_string(c, description.c_str());
        const int open_errno = errno;  // libusb's open of the node leaves it
        if (rc < 0) {
            const Error e(code_of(rc, open_errno), ftdi_get_error_string(c));
            ftdi_free(c);
            return e;
        }
        FtdiDevice d;
        describe(libusb_get_device(c->usb_dev), d);
        libusb_device_descriptor desc{};
        std::array<unsigned char, 128> serial{};
        if (libusb_get_device_descriptor(libusb_get_device(c->usb_dev), &desc) == 0 && desc.iSerialNumber != 0 &&
            libusb_get_string_descriptor_ascii(c->usb_dev, desc.iSerialNumber, serial.data(),
                                               static_cast<int>(serial.size())) > 0)
            d.serial = reinterpret_cast<const char*>(serial.data());
        d.may_open = true;
        return std::unique_ptr<FtdiChannel>(std::make_unique<RealChannel>(c, std::move(d)));
    }

private:
    // libftdi's answers of ftdi_usb_open_string as the seam's codes.
    static int code_of(int rc, int open_errno)
    {
        switch (rc) {
        case -3: return ENODEV;
        case -4: return open_errno == EACCES || open_errno == EPERM ? EACCES : EIO;
        case -5: return EBUSY;
        case -8: return EACCES;
        case -11: return EINVAL;
        default: return EIO;
        }
    }

    ftdi_context* ctx_ = nullptr;
};
}  // namespace

std::unique_ptr<FtdiCalls> make_ftdi_calls() { return std::make_unique<RealFtdiCalls>(); }

// SPDX-License-Identifier: GPL-2.0-or-later
// The USB bridge as a row of lpterm's table (platform/linux/ftdi_backend.h)
// over a fake kernel with no parallel port and the double of the libftdi
// calls: how it is named, found after the PC's ports, listed, started, and
// what each failure to have it says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/actions.h"
#include "cli/port_list.h"
#include "fake_ftdi.h"
#include "fake_kernel.h"
#include "link/port_choice.h"
#include "platform/linux/ftdi_name.h"
#include "platform/linux/linux_port_table.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

namespace {

// ---- names ---------------------------------------------------------------

struct NameCase {
    const char* device;
    const char* description;
    const char* serial;
    int channel;
    const char* error;  // null: taken
};

TEST(BridgeName, TheFormsADeviceTakes)
{
    const NameCase cases[] = {
        {"ftdi", "", "", kChannelA, nullptr},
        {"ftdi/B", "", "", kChannelB, nullptr},
        {"ftdi:FT1ZQ3AB", "", "FT1ZQ3AB", kChannelA, nullptr},
        {"ftdi:FT4KX9PQ/b", "", "FT4KX9PQ", kChannelB, nullptr},
        {"ftdi:d:001/005", "d:001/005", "", kChannelA, nullptr},
        {"ftdi:d:1/5/B", "d:1/5", "", kChannelB, nullptr},
        {"ftdi:i:0x0403:0x6014", "i:0x0403:0x6014", "", kChannelA, nullptr},
        {"ftdi:i:0x0403:0x6010:1/A", "i:0x0403:0x6010:1", "", kChannelA, nullptr},
        {"ftdi:s:0x0403:0x6014:FT1ZQ3AB", "s:0x0403:0x6014:FT1ZQ3AB", "", kChannelA, nullptr},
        {"ftdi:", "", "", kChannelA,
         "ftdi:: after ftdi: comes d:BUS/DEVICE, i:VID:PID, i:VID:PID:INDEX, s:VID:PID:SERIAL or a serial number"},
        {"ftdi/C", "", "", kChannelA, "ftdi/C: the channel after / is A or B"},
        {"ftdi-1", "", "", kChannelA,
         "ftdi-1 names no USB bridge (ftdi, or ftdi: and d:BUS/DEVICE, i:VID:PID, i:VID:PID:INDEX, "
         "s:VID:PID:SERIAL or a serial number)"},
    };
    for (const NameCase& c : cases) {
        const Result<BridgeName> r = parse_bridge_name(c.device);
        if (c.error != nullptr) {
            EXPECT_EQ(r.error.text(), c.error) << c.device;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.device << ": " << r.error.text();
        EXPECT_EQ(r.value.description, c.description) << c.device;
        EXPECT_EQ(r.value.serial, c.serial) << c.device;
        EXPECT_EQ(r.value.channel, c.channel) << c.device;
    }
    EXPECT_FALSE(is_bridge_name("/dev/parport0"));
    EXPECT_FALSE(is_bridge_name("ftdi0"));
    EXPECT_TRUE(is_bridge_name("ftdi"));
}

TEST(BridgeName, MessagesNameABridgeByItsSerialOrItsBus)
{
    FtdiDevice d = fake_board(3, 7, "FT1ZQ3AB");
    EXPECT_EQ(bridge_name(d, kChannelA), "ftdi:FT1ZQ3AB");
    d.serial.clear();
    EXPECT_EQ(bridge_name(d, kChannelA), "ftdi:d:003/007");
    EXPECT_EQ(usb_node(d), "/dev/bus/usb/003/007");
    const FtdiDevice two = fake_board(1, 2, "FT4KX9PQ", kFt2232hProduct);
    EXPECT_EQ(bridge_name(two, kChannelB), "ftdi:FT4KX9PQ/B");
    EXPECT_EQ(chip_name(two), "FT2232H");
}

// ---- through lpterm's table ----------------------------------------------

// lpterm's table over a kernel with no parallel port, the bridge's calls
// the double's, a session around it, the simulated device on the pins.
struct Laptop {
    Laptop()
    {
        usb.usb_ns = 125'000;
        usb.on_start = [this] { ids_at_start = std::to_string(kernel.ruid) + "/" + std::to_string(kernel.euid); };
    }
    void plug(const FtdiDevice& d, bool busy = false) { usb.boards.push_back(FakeBoard{d, busy}); }

    bool start(const std::optional<std::string>& device = std::nullopt)
    {
        const char* argv[] = {"lpterm"};
        const Error e = start_up(s, ports.table(), 1, argv, device);
        if (e.failed())
            report_fatal(s.con.out, e);
        return e.ok();
    }
    int list(std::string& text, std::string& errors)
    {
        CapturedStream o;
        CapturedStream e;
        const int status = list_ports(ports.table(), o.file(), e.file(), "lpterm");
        text = o.text();
        errors = e.text();
        return status;
    }

    VirtualClock clock;
    FakeKernel kernel{&clock};
    SimDevice device;
    SimOnPins on_pins{device};
    FakeFtdi usb{clock, &on_pins};
    CapturedStream out;
    CapturedStream err;
    CapturedStream notes;
    LinuxPortTable ports{kernel, clock, notes.file(), "/run/lpterm", &usb};
    ScriptedConsole keys;
    Session s{
        .port = {nullptr, clock},
        .con = {out.file(), err.file(), keys, keys},
    };
    std::string ids_at_start;
};

// Plain lpterm on a PC without a port: the PC's places fail, the bridge
// answers the probe and is the port; start-up names it, measures dly on it
// and fires the two pulses there; the note says ftdi_sio was detached.
TEST(BridgeInTheTable, PlainLptermFindsTheBridgeAfterThePcsPorts)
{
    Laptop l;
    l.plug(fake_board(1, 5, "FT1ZQ3AB"));
    ASSERT_TRUE(l.start()) << l.out.text();
    const std::string out = l.out.text();
    EXPECT_EQ(out.rfind("Using printer port at ftdi:FT1ZQ3AB\ndly = ", 0), 0u) << out;
    EXPECT_EQ(out, "Using printer port at ftdi:FT1ZQ3AB\ndly = 9 for 1ms\n");
    EXPECT_EQ(l.notes.text(), "Note: ftdi:FT1ZQ3AB: taken from the kernel's ftdi_sio driver, which stays detached (its "
                              "ttyUSB port is gone) until the bridge is plugged in again.\n");
    EXPECT_EQ(l.usb.opened, (std::vector<std::string>{"d:001/005/A"}));
    const std::vector<CtrlRun>& runs = l.device.ctrl_runs();
    std::vector<std::uint8_t> pulses;
    for (const CtrlRun& r : runs)
        if (r.value != 0x0D && r.ns >= 40'000'000)
            pulses.push_back(r.value);
    EXPECT_EQ(pulses, (std::vector<std::uint8_t>{0x05, 0x0B}));
    EXPECT_EQ(l.s.port.lines->failure().text(), Error().text());
}

// A set-user-ID start gives its privileges back before libusb starts.
TEST(BridgeInTheTable, PrivilegesAreGivenUpBeforeLibusbStarts)
{
    Laptop l;
    l.kernel.euid = 0;
    l.kernel.suid = 0;
    l.plug(fake_board(1, 5, "FT1ZQ3AB"));
    ASSERT_TRUE(l.start(std::string("ftdi"))) << l.out.text();
    EXPECT_EQ(l.ids_at_start, "1000/1000");
}

// No bridge: the probe says what it looked for, beside the PC's places.
TEST(BridgeInTheTable, NoBridgeSaysWhatWasLookedFor)
{
    Laptop l;
    EXPECT_FALSE(l.start());
    EXPECT_EQ(l.out.text(), "Printer port not found.\nProgram terminated.\n");
    const Result<ChosenPort> again = l.ports.table().find_port();
    ASSERT_FALSE(again.ok());
    CapturedStream why;
    l.ports.table().explain_probe(why.file());
    EXPECT_NE(why.text().find("Tried the printer port at ftdi:\n  ftdi: no FT232H (0403:6014) or FT2232H (0403:6010) "
                              "on USB\n"),
              std::string::npos)
        << why.text();
}

struct DeviceCase {
    const char* name;
    const char* device;
    std::vector<FakeBoard> boards;
    const char* message;  // the fatal message, or null: "Using printer port at " + chosen
    const char* chosen;
    const char* opened;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class BridgeDevice : public testing::TestWithParam<DeviceCase> {};

// --device=ftdi...: what each name opens, and each failure's message.
TEST_P(BridgeDevice, OpensOrSaysWhyNot)
{
    const DeviceCase& c = GetParam();
    Laptop l;
    l.usb.boards = c.boards;
    const bool ok = l.start(std::string(c.device));
    if (c.message == nullptr) {
        ASSERT_TRUE(ok) << l.out.text();
        EXPECT_EQ(l.out.text().rfind(std::string("Using printer port at ") + c.chosen + "\n", 0), 0u) << l.out.text();
        ASSERT_FALSE(l.usb.opened.empty());
        EXPECT_EQ(l.usb.opened.back(), c.opened);
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(l.out.text(), std::string(c.message) + "\nProgram terminated.\n");
}

const FakeBoard kOne{fake_board(1, 5, "FT1ZQ3AB")};
const FakeBoard kTwo{fake_board(1, 9, "FT4KX9PQ", kFt2232hProduct)};

FakeBoard closed_to_user(FakeBoard b)
{
    b.device.may_open = false;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeDevice,
    testing::Values(
        DeviceCase{"TheFirst", "ftdi", {kTwo, kOne}, nullptr, "ftdi:FT4KX9PQ/A", "d:001/009/A"},
        DeviceCase{"BySerial", "ftdi:FT1ZQ3AB", {kTwo, kOne}, nullptr, "ftdi:FT1ZQ3AB", "d:001/005/A"},
        DeviceCase{"ChannelB", "ftdi:FT4KX9PQ/B", {kOne, kTwo}, nullptr, "ftdi:FT4KX9PQ/B", "d:001/009/B"},
        DeviceCase{"LibftdisOwnForm",
                   "ftdi:s:0x0403:0x6014:FT1ZQ3AB",
                   {kTwo, kOne},
                   nullptr,
                   "ftdi:FT1ZQ3AB",
                   "s:0x0403:0x6014:FT1ZQ3AB/A"},
        DeviceCase{"ByBus", "ftdi:d:1/9/B", {kOne, kTwo}, nullptr, "ftdi:FT4KX9PQ/B", "d:1/9/B"},
        DeviceCase{"None",
                   "ftdi",
                   {},
                   "*** Cannot use the printer port: ftdi: no FT232H (0403:6014) or FT2232H "
                   "(0403:6010) on USB",
                   nullptr,
                   nullptr},
        DeviceCase{"NoSuchSerial",
                   "ftdi:FT999",
                   {kOne},
                   "*** Cannot use the printer port: ftdi:FT999: no FT232H or FT2232H with the serial number FT999 on "
                   "USB: lpterm --list shows the bridges there are",
                   nullptr,
                   nullptr},
        DeviceCase{"ChannelBOfAnFt232h",
                   "ftdi:FT1ZQ3AB/B",
                   {kOne},
                   "*** Cannot use the printer port: ftdi:FT1ZQ3AB/B: an FT232H has one channel, A",
                   nullptr,
                   nullptr},
        DeviceCase{"Permission",
                   "ftdi",
                   {closed_to_user(kOne)},
                   "*** Cannot use the printer port: ftdi:FT1ZQ3AB (FT232H at USB 1-4): the user may not open "
                   "/dev/bus/usb/001/005: the udev rule /usr/lib/udev/rules.d/60-lpterm-ftdi.rules lets the user at "
                   "the seat and the plugdev group open FT232H and FT2232H boards; with it in place run  sudo udevadm "
                   "control --reload-rules && sudo udevadm trigger  and plug the bridge in again",
                   nullptr,
                   nullptr},
        DeviceCase{"Busy",
                   "ftdi",
                   {FakeBoard{fake_board(1, 5, "FT1ZQ3AB"), true}},
                   "*** Cannot use the printer port: ftdi:FT1ZQ3AB (FT232H at USB 1-4) is busy: it cannot be taken "
                   "from the kernel's ftdi_sio driver (unable to claim usb device. Make sure the default FTDI driver "
                   "is not in use)",
                   nullptr,
                   nullptr},
        DeviceCase{"NoSuchBus",
                   "ftdi:d:2/2",
                   {kOne},
                   "*** Cannot use the printer port: ftdi:d:2/2 is not there: lpterm --list shows the bridges there "
                   "are",
                   nullptr,
                   nullptr}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// A bridge another program holds: busy, and the probe goes on to the next.
TEST(BridgeInTheTable, TheProbeTakesTheFirstBridgeThatOpens)
{
    Laptop l;
    FakeBoard held{fake_board(1, 5, "FT1ZQ3AB"), true};
    held.device.drivers = {"usbfs"};
    l.usb.boards = {held, kTwo};
    ASSERT_TRUE(l.start()) << l.out.text();
    EXPECT_EQ(l.out.text().rfind("Using printer port at ftdi:FT4KX9PQ/A\n", 0), 0u) << l.out.text();
}

// --list: every channel of every bridge, beside the PC's ports; with
// nothing else there, a bridge is the default and the status is 0.
TEST(BridgeInTheTable, ListShowsEveryBridge)
{
    Laptop l;
    FakeBoard closed = closed_to_user(FakeBoard{fake_board(2, 3, "")});
    l.usb.boards = {kTwo, closed};
    l.usb.boards[0].device.drivers = {"usbfs", "ftdi_sio"};
    std::string text;
    std::string errors;
    EXPECT_EQ(l.list(text, errors), EXIT_DONE);
    EXPECT_EQ(text, "ftdi:FT4KX9PQ/A chip=FT2232H serial=FT4KX9PQ usb=1-8 device=d:001/009 driver=usbfs access=yes "
                    "default=no\n"
                    "ftdi:FT4KX9PQ/B chip=FT2232H serial=FT4KX9PQ usb=1-8 device=d:001/009 driver=ftdi_sio "
                    "access=yes default=no\n"
                    "ftdi:d:002/003 chip=FT232H serial=none usb=2-2 device=d:002/003 driver=ftdi_sio "
                    "access=no:permissions default=no\n");
    EXPECT_EQ(errors, "");

    Laptop only;
    only.usb.boards = {kOne};
    EXPECT_EQ(only.list(text, errors), EXIT_DONE);
    EXPECT_EQ(text, "ftdi:FT1ZQ3AB chip=FT232H serial=FT1ZQ3AB usb=1-4 device=d:001/005 driver=ftdi_sio access=yes "
                    "default=yes\n");
    EXPECT_TRUE(only.usb.opened.empty());  // listing opens nothing
}

TEST(BridgeInTheTable, ListWithNothingAtAllSaysWhatIsMissing)
{
    Laptop l;
    std::string text;
    std::string errors;
    EXPECT_EQ(l.list(text, errors), EXIT_PORT);
    EXPECT_EQ(text, "");
    EXPECT_NE(errors.find("; no FT232H (0403:6014) or FT2232H (0403:6010) on USB\n"), std::string::npos) << errors;
}

// The bridge unplugged in start-up's pulses: start-up's check says so by
// the bridge's name.
TEST(BridgeInTheTable, UnpluggedInStartUpIsLost)
{
    Laptop l;
    l.plug(fake_board(1, 5, "FT1ZQ3AB"));
    l.s.given_dly = 9;
    l.usb.writes_before_unplug = 10;
    EXPECT_FALSE(l.start());
    EXPECT_NE(l.out.text().find("*** Lost the printer port at ftdi:FT1ZQ3AB: the bridge "), std::string::npos)
        << l.out.text();
}

}  // namespace

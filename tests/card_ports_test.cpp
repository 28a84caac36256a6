// SPDX-License-Identifier: GPL-2.0-or-later
// The ports of PCI and PCIe cards, wherever the kernel puts them: the port
// argument, probing, --device, --list, direct I/O below 0x400 only, and a
// port in use never shared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/port_list.h"
#include "fake_kernel.h"
#include "link/port_choice.h"
#include "platform/linux/real_sys_calls.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_port.h"
#include "real_port_session.h"
#include "temp_dir.h"

namespace {

constexpr char kRunning[] = "dly = 1001 for 1ms\n";
constexpr char kNoIoperm[] = "direct I/O: ioperm is not built into this kernel (ENOSYS): use ppdev instead";
constexpr char kAboveDC00[] =
    "direct I/O: 0xDC00 lies above 0x3FF, where direct I/O does not reach: this port is reachable only through "
    "ppdev (modprobe -a parport_pc ppdev; adduser $USER lp, then log in again)";
constexpr char kNotBeside[] =
    "direct I/O: not used beside the kernel's driver when lpterm is started set-user-ID or with a file "
    "capability: free the port for ppdev";
constexpr char kLock278[] = "/run/lpterm/lpterm-0x0278.lock";

// Where in the kernel's log `entry` first stands (the log's size if nowhere).
std::size_t position(const RealPortSession& r, const std::string& entry)
{
    return static_cast<std::size_t>(std::find(r.kernel.log.begin(), r.kernel.log.end(), entry) - r.kernel.log.begin());
}

bool outb_logged(const RealPortSession& r)
{
    return std::any_of(r.kernel.log.begin(), r.kernel.log.end(),
                       [](const std::string& e) { return e.rfind("outb", 0) == 0; });
}

// ---- the port argument ----

struct CardArgCase {
    const char* arg;
    std::uint16_t port;     // 0: refused
    const char* seen = "";  // refused: the address the line after the refusal names, if any
};

void PrintTo(const CardArgCase& c, std::ostream* os) { *os << '\'' << c.arg << '\''; }

class CardArgument : public testing::TestWithParam<CardArgCase> {};

// The kernel lists a card at 0xDC00 (upper range 0xD880) and nothing else.
TEST_P(CardArgument, AcceptsTheKernelsBasesBesideTheThree)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 0));
    const char* argv[] = {"lpterm", GetParam().arg};
    const Result<PortPlace> place = r->table().argument_place(GetParam().arg);
    const bool ok = place.ok();
    EXPECT_EQ(ok, GetParam().port != 0);
    if (ok) {
        EXPECT_EQ(place.value.name, hex4(GetParam().port));
    } else {
        const Result<ChosenPort> chosen = select_port(r->table(), 2, argv, r->out.file());
        ASSERT_FALSE(chosen.ok());
        report_fatal(r->out.file(), chosen.error);
        const std::string seen = GetParam().seen;
        const std::string hint = seen.empty() ? ""
                                              : "The kernel lists no parallel port at " + seen +
                                                    ": lpterm --list shows the ports there are.\n";
        EXPECT_EQ(r->out.text(), "*** Stubbornly refusing bogus argument '" + std::string(GetParam().arg) +
                                     "' as a lpt address.\n" + hint + "Program terminated.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CardArgument,
                         testing::Values(CardArgCase{"dc00", 0xDC00}, CardArgCase{"0xDC00", 0xDC00},
                                         CardArgCase{"1dc00", 0xDC00},  // the low 16 bits
                                         CardArgCase{"DC00h", 0xDC00}, CardArgCase{"-2400", 0xDC00},
                                         CardArgCase{"3bc", 0x3BC},         // the three stay
                                         CardArgCase{"d880", 0, "0xD880"},  // the upper range is no base
                                         CardArgCase{"dc04", 0, "0xDC04"}, CardArgCase{"37", 0, "0x0037"},
                                         CardArgCase{"-378", 0, "0xFC88"},
                                         // No address: nothing to look for.
                                         CardArgCase{"0", 0}, CardArgCase{"xyz", 0}));

TEST(CardArgument, AGivenCardIsReachedThroughPpdevUnprobed)
{
    auto r = make_real();
    FakeParport& p = r->kernel.add(card(0xDC00, 0xD880, 0));
    ASSERT_TRUE(r->start({"dc00"}));
    EXPECT_EQ(r->out.text(), std::string("Using printer port at 0xDC00\n") + kRunning);
    EXPECT_TRUE(p.claimed);
    EXPECT_FALSE(r->logged("PPWDATA 0x55"));
    EXPECT_EQ(r->notes.text(), "");
}

// ---- probing ----

TEST(CardProbing, TheThreeFirstThenTheKernelsPortsInItsOrder)
{
    auto r = make_real();
    FakeParport silent = card(0xE800, 0xE400, 0);
    silent.hardware = false;
    r->kernel.add(silent);
    r->kernel.add(card(0xDC00, 0xD880, 1));
    r->kernel.ioperm_result = -EPERM;
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), std::string("Using printer port at 0xDC00\n") + kRunning);
    const std::size_t p378 = position(*r, "ioperm 0x378 3 1");
    const std::size_t p278 = position(*r, "ioperm 0x278 3 1");
    const std::size_t p3bc = position(*r, "ioperm 0x3BC 3 1");
    const std::size_t card0 = position(*r, "open /dev/parport0");
    const std::size_t card1 = position(*r, "open /dev/parport1");
    EXPECT_LT(p378, p278);
    EXPECT_LT(p278, p3bc);
    EXPECT_LT(p3bc, card0);
    EXPECT_LT(card0, card1);
    EXPECT_LT(card1, r->kernel.log.size());
    EXPECT_FALSE(r->kernel.at(0xE800)->claimed);  // let go
}

TEST(CardProbing, AnOnBoardPortThatAnswersComesFirst)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 0));
    r->kernel.add(lpt(0x278, 1));
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), std::string("Using printer port at 0x0278\n") + kRunning);
    EXPECT_FALSE(r->logged("open /dev/parport0"));
}

TEST(CardProbing, ACardWithoutPpdevIsReachableOnlyThroughIt)
{
    auto r = make_real();
    FakeParport p = card(0xDC00, 0xD880, 0);
    p.node = false;  // ppdev not loaded
    r->kernel.add(p);
    r->kernel.ioperm_result = 0;  // root: ioperm would grant anything
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(), "Printer port not found.\nProgram terminated.\n");
    EXPECT_EQ(r->err.text(),
              "Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n"
              "  ppdev: no /dev/parport* at this address (the kernel has parport0 at 0xDC00; /dev/parport0 is "
              "missing: load ppdev (modprobe -a parport_pc ppdev))\n"
              "  direct I/O: reached, but the data register does not read back what is written\n"
              "Tried the printer port at 0xDC00:\n"
              "  ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)\n  " +
                  std::string(kAboveDC00) + "\n");
    EXPECT_FALSE(r->logged("ioperm 0xDC00 3 1"));

    auto given = make_real();
    given->kernel.add(p);
    given->kernel.ioperm_result = 0;
    EXPECT_FALSE(given->start({"dc00"}));
    EXPECT_EQ(given->out.text(),
              "*** Cannot reach the printer port at 0xDC00: ppdev: /dev/parport0 does not exist: load the ppdev "
              "module (modprobe -a parport_pc ppdev); " +
                  std::string(kAboveDC00) + "\nProgram terminated.\n");
    EXPECT_TRUE(given->kernel.granted.empty());
}

// ---- --device ----

struct DeviceCase {
    const char* name;
    void (*setup)(FakeKernel&);
    const char* device;
    std::string reason;  // empty: reached at 0xDC00
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

const DeviceCase kDeviceCases[] = {
    {"TheNode", [](FakeKernel&) {}, "/dev/parport1", ""},
    {"AUdevLink", [](FakeKernel& k) { k.links["/dev/lpt-card"] = "/dev/parport1"; }, "/dev/lpt-card", ""},
    {"Missing", [](FakeKernel&) {}, "/dev/parport7",
     "/dev/parport7 does not exist: lpterm --list shows the ports there are (modprobe -a parport_pc ppdev loads "
     "their drivers)"},
    {"NotPpdev", [](FakeKernel&) {}, "/dev/null",
     "/dev/null is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are"},
    {"ARegularFile", [](FakeKernel&) {}, "/etc/passwd",
     "/etc/passwd is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are"},
    {"PortNotListed", [](FakeKernel& k) { k.proc_override["/proc/sys/dev/parport/parport1/base-addr"] = ""; },
     "/dev/parport1",
     "/dev/parport1 is the node of parport1, which the kernel does not list: load the port's driver (modprobe -a "
     "parport_pc ppdev)"},
    {"PermissionDenied", [](FakeKernel& k) { k.at(0xDC00)->accessible = false; }, "/dev/parport1",
     "/dev/parport1: permission denied: add the user to group lp (adduser $USER lp, then log in again)"},
    {"HeldByThePrinterDriver",
     [](FakeKernel& k) {
         k.at(0xDC00)->held = true;
         k.at(0xDC00)->holders = {"lp"};
     },
     "/dev/parport1", "/dev/parport1 is held by the printer driver (lp): unload it (modprobe -r lp)"},
    {"HeldByAnotherProgram",
     [](FakeKernel& k) {
         k.at(0xDC00)->held = true;
         k.at(0xDC00)->holders = {"ppdev1"};
         k.links["/dev/lpt-card"] = "/dev/parport1";
     },
     "/dev/lpt-card",
     "/dev/lpt-card is held by another program through /dev/parport1 (ppdev1): end that program first"},
    {"HeldByOneTheKernelDoesNotName", [](FakeKernel& k) { k.at(0xDC00)->held = true; }, "/dev/parport1",
     "/dev/parport1 is held by another driver, usually the printer driver: unload it (modprobe -r lp)"},
    {"AUsbPrinterCable",
     [](FakeKernel& k) {
         k.files["/dev/usb/lp0"] = NodeInfo{.char_device = true, .major = 180, .minor = 0, .mode = 0660, .gid = 7};
     },
     "/dev/usb/lp0",
     "/dev/usb/lp0 is a USB printer cable (usblp): it speaks only the printer protocol and cannot drive the port's "
     "lines one at a time, as the device needs; an on-board parallel port, or one on a PCI or PCIe card, does "
     "(lpterm --list shows the ports there are)"},
    {"AnotherCharacterDevice", [](FakeKernel&) {}, "/dev/watchdog",
     "/dev/watchdog is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are"},
    {"NoProcFdsTheKernelsNode",
     [](FakeKernel& k) {
         k.proc_fds = false;
         k.links["/dev/lpt-card"] = "/dev/parport1";
     },
     "/dev/lpt-card", ""},
};

// Every look at the name the user gave: the one lookup, as the user.
std::vector<std::string> looks_at(const FakeKernel& k, const std::string& name)
{
    std::vector<std::string> looks;
    for (const std::string& e : k.log)
        if (e.find(name) != std::string::npos)
            looks.push_back(e);
    return looks;
}

class Device : public testing::TestWithParam<DeviceCase> {};

TEST_P(Device, UsesThatNodeOrSaysWhyNot)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.add(card(0xDC00, 0xD880, 1));
    GetParam().setup(r->kernel);
    const bool ok = r->start_device(GetParam().device);
    EXPECT_EQ(ok, GetParam().reason.empty());
    if (ok) {
        EXPECT_EQ(r->out.text(), std::string("Using printer port at 0xDC00\n") + kRunning);
        EXPECT_TRUE(r->kernel.at(0xDC00)->claimed);
    } else {
        EXPECT_EQ(r->out.text(), "*** Cannot use the printer port: " + GetParam().reason + "\nProgram terminated.\n");
        EXPECT_EQ(r->kernel.open_fds(), 0u);
    }
    // The name looked up once, never opened by it; nothing but the port opened.
    EXPECT_EQ(looks_at(r->kernel, GetParam().device),
              std::vector<std::string>{"open_path " + std::string(GetParam().device) + " as 1000"});
    EXPECT_EQ(r->kernel.opened_files, std::vector<std::string>{});
    // Nothing probed, nothing else opened, no direct I/O.
    EXPECT_FALSE(r->logged("PPWDATA 0x55"));
    EXPECT_FALSE(r->logged("open /dev/parport0"));
    EXPECT_FALSE(r->logged("open /dev/null"));
    EXPECT_TRUE(r->kernel.granted.empty());
    EXPECT_EQ(r->err.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Device, testing::ValuesIn(kDeviceCases),
                         [](const testing::TestParamInfo<DeviceCase>& i) { return std::string(i.param.name); });

// Set-user-ID root looks for the node as the user: a file the user cannot
// see is not told apart from a missing one, and never looked at as root.
TEST(Device, StartedPrivilegedItLooksAsTheUser)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 1));
    r->kernel.secure = true;
    r->kernel.euid = r->kernel.suid = 0;
    r->kernel.hidden = {"/root/secret"};
    EXPECT_FALSE(r->start_device("/root/secret"));
    EXPECT_EQ(r->out.text(), "*** Cannot use the printer port: /root/secret: Permission denied\nProgram terminated.\n");
    EXPECT_EQ(r->log_from("set_fs_ids 1000"),
              (std::vector<std::string>{"set_fs_ids 1000", "open_path /root/secret as 1000", "set_fs_ids 0"}));
    EXPECT_EQ(looks_at(r->kernel, "/root/secret").size(), 1u);
    EXPECT_EQ(r->kernel.opened_files, std::vector<std::string>{});
    auto ok = make_real();
    ok->kernel.add(card(0xDC00, 0xD880, 1));
    ok->kernel.secure = true;
    ok->kernel.euid = ok->kernel.suid = 0;
    ASSERT_TRUE(ok->start_device("/dev/parport1"));
    EXPECT_EQ(ok->kernel.euid, 1000u);  // given back once the port is reached
}

// A user swaps a link between two looks at the name, to make root open what
// the second look finds. There is only one look, as the user; the port is
// opened through what it found.
struct DeviceSwapCase {
    const char* name;
    const char* first;   // the link's target at the first look
    const char* then;    // and after it
    std::string reason;  // empty: reached at 0xDC00
};

void PrintTo(const DeviceSwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedDeviceName : public testing::TestWithParam<DeviceSwapCase> {};

TEST_P(SwappedDeviceName, IsLookedUpOnceAsTheUser)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 1));
    r->kernel.secure = true;
    r->kernel.euid = r->kernel.suid = 0;
    r->kernel.hidden = {"/root/secret"};
    r->kernel.links["/tmp/lpt"] = GetParam().first;
    r->kernel.relinked["/tmp/lpt"] = GetParam().then;
    const bool ok = r->start_device("/tmp/lpt");
    EXPECT_EQ(ok, GetParam().reason.empty());
    if (ok)
        EXPECT_TRUE(r->kernel.at(0xDC00)->claimed);
    else
        EXPECT_EQ(r->out.text(),
                  "*** Cannot use the printer port: /tmp/lpt" + GetParam().reason + "\nProgram terminated.\n");
    EXPECT_EQ(looks_at(r->kernel, "/tmp/lpt"), std::vector<std::string>{"open_path /tmp/lpt as 1000"});
    EXPECT_EQ(r->kernel.opened_files, std::vector<std::string>{});
    EXPECT_EQ(r->kernel.open_fds(), ok ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwappedDeviceName,
    testing::Values(DeviceSwapCase{"ThePortThenAWatchdog", "/dev/parport1", "/dev/watchdog", ""},
                    DeviceSwapCase{"ThePortThenRootsFile", "/dev/parport1", "/root/secret", ""},
                    DeviceSwapCase{"RootsFileThenThePort", "/root/secret", "/dev/parport1", ": Permission denied"},
                    DeviceSwapCase{"AWatchdogThenThePort", "/dev/watchdog", "/dev/parport1",
                                   " is not a ppdev device (/dev/parportN): lpterm --list shows the ports there are"}),
    [](const testing::TestParamInfo<DeviceSwapCase>& i) { return std::string(i.param.name); });

// Where the user's identity cannot be taken for the lookup, nothing is
// looked up.
TEST(Device, NoLookupWithoutTheUsersIdentity)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 1));
    r->kernel.secure = true;
    r->kernel.euid = r->kernel.suid = 0;
    r->kernel.set_fs_ids_result = -EPERM;
    EXPECT_FALSE(r->start_device("/dev/parport1"));
    EXPECT_EQ(r->out.text(), "*** Cannot use the printer port: cannot take the user's identity to look up "
                             "/dev/parport1: Operation not permitted\nProgram terminated.\n");
    EXPECT_FALSE(r->logged("open_path /dev/parport1 as 0"));
    EXPECT_FALSE(r->logged("open_path /dev/parport1 as 1000"));
}

// The lookup's own errno comes back with the reason, and no base.
TEST(Device, AFailedLookupCarriesItsErrno)
{
    struct Case {
        const char* device;
        int fs_ids_result;
        int code;
    };
    for (const Case c :
         {Case{"/dev/parport7", 0, ENOENT}, Case{"/root/secret", 0, EACCES}, Case{"/dev/parport1", -EPERM, EPERM}}) {
        auto r = make_real();
        r->kernel.add(card(0xDC00, 0xD880, 1));
        r->kernel.secure = true;
        r->kernel.euid = r->kernel.suid = 0;
        r->kernel.hidden = {"/root/secret"};
        r->kernel.set_fs_ids_result = c.fs_ids_result;
        const Result<ChosenPort> chosen = r->table().open_device(c.device);
        EXPECT_EQ(chosen.error.code(), c.code) << c.device;
        EXPECT_NE(chosen.error.reason().find(c.device), std::string::npos) << chosen.error.reason();
        EXPECT_EQ(chosen.value.lines, nullptr) << c.device;
    }
}

// A name with control codes in the reason is shown by the display rule on
// a terminal.
TEST(Device, TheNameInTheReasonIsShownSafely)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    FakeKernel k;
    CapturedStream notes;
    VirtualClock clock;
    LinuxPortTable ports(k, clock, notes.file());
    const Result<ChosenPort> chosen = select_device(ports.table(), "/tmp/\x1b]0;X\a", terminal);
    ASSERT_FALSE(chosen.ok());
    report_fatal(terminal, chosen.error);
    std::fclose(terminal);
    char buf[512];
    const ssize_t n = read(master, buf, sizeof buf);
    close(master);
    ASSERT_GT(n, 0);
    const std::string shown(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("/tmp/?]0;X? does not exist"), std::string::npos) << shown;
}

TEST(Device, ASecondLptermOnTheSamePortIsRefused)
{
    auto r = make_real();
    r->kernel.add(card(0xDC00, 0xD880, 1));
    ASSERT_TRUE(r->start_device("/dev/parport1"));
    CapturedStream notes;
    CapturedStream out;
    LinuxPortTable second(r->kernel, r->clock, notes.file());
    const Result<ChosenPort> chosen = select_device(second.table(), "/dev/parport1", out.file());
    ASSERT_FALSE(chosen.ok());
    report_fatal(out.file(), chosen.error);
    EXPECT_EQ(out.text(), "*** Cannot use the printer port: /dev/parport1 is held by another program through "
                          "/dev/parport1 (ppdev1): end that program first\nProgram terminated.\n");
    EXPECT_TRUE(r->kernel.at(0xDC00)->claimed);  // the first keeps it
}

// ---- --list ----

std::string listed(FakeKernel& k, int& status, std::string* err = nullptr)
{
    CapturedStream notes;
    CapturedStream out;
    CapturedStream errors;
    VirtualClock clock;
    LinuxPortTable ports(k, clock, notes.file());
    status = list_ports(ports.table(), out.file(), errors.file(), "lpterm");
    if (err != nullptr)
        *err = errors.text();
    return out.text();
}

void add_listed_ports(FakeKernel& k)
{
    FakeParport onboard = lpt(0x378, 0);
    onboard.held = true;
    onboard.holders = {"lp"};
    k.add(onboard);
    k.add(card(0xDC00, 0xD880, 1));
    FakeParport closed = card(0xE800, 0, 2);
    closed.accessible = false;
    closed.modes = "PCSPP";
    k.add(closed);
    FakeParport no_node = card(0xE000, 0xE400, 3);
    no_node.node = false;
    k.add(no_node);
}

TEST(List, OneLinePerPortAndTheDefault)
{
    FakeKernel k;
    add_listed_ports(k);
    int status = -1;
    EXPECT_EQ(listed(k, status),
              "/dev/parport0 base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE,COMPAT,ECP held=lp access=yes default=no\n"
              "/dev/parport1 base=0xDC00 ecp=0xD880 modes=PCSPP,TRISTATE,COMPAT,EPP,ECP held=no access=yes "
              "default=yes\n"
              "/dev/parport2 base=0xE800 ecp=none modes=PCSPP held=no access=no:group-lp default=no\n"
              "/dev/parport3 base=0xE000 ecp=0xE400 modes=PCSPP,TRISTATE,COMPAT,EPP,ECP held=no access=no:no-node "
              "default=no\n");
    EXPECT_EQ(status, 0);
    // Nothing opened, granted or written.
    for (const std::string& e : k.log)
        EXPECT_TRUE(e.rfind("read ", 0) == 0 || e.rfind("stat ", 0) == 0 || e == "capget") << e;
}

// Installed set-user-ID root, --list gives up root before it looks at
// anything, and tells what the user may use: not a node the user's groups
// cannot open.
TEST(List, SetUserIdListsAsTheUser)
{
    FakeKernel k;
    FakeParport closed = card(0xDC00, 0xD880, 0);
    closed.accessible = false;
    k.add(closed);
    k.secure = true;
    k.euid = k.suid = 0;
    k.caps.permitted = k.caps.effective = ~std::uint64_t{0} >> 23;
    int status = -1;
    EXPECT_EQ(listed(k, status), "/dev/parport0 base=0xDC00 ecp=0xD880 modes=PCSPP,TRISTATE,COMPAT,EPP,ECP held=no "
                                 "access=no:group-lp default=no\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(k.euid, 1000u);
    EXPECT_EQ(k.suid, 1000u);
    EXPECT_EQ(k.caps, FakeKernel::Caps{});
    const auto first_look = std::find_if(k.log.begin(), k.log.end(), [](const std::string& e) {
        return e.rfind("read ", 0) == 0 || e.rfind("stat ", 0) == 0;
    });
    const auto drop = std::find(k.log.begin(), k.log.end(), "setresuid 1000");
    EXPECT_LT(drop, first_look);
}

TEST(List, AFailedDropListsNothing)
{
    FakeKernel k;
    k.add(card(0xDC00, 0xD880, 0));
    k.secure = true;
    k.euid = k.suid = 0;
    k.setresuid_result = -EPERM;
    int status = -1;
    std::string err;
    EXPECT_EQ(listed(k, status, &err), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "lpterm: cannot give up the set-user-ID privilege: Operation not permitted\n");
    for (const std::string& e : k.log)
        EXPECT_NE(e.rfind("read ", 0), 0u) << e;
}

TEST(List, WhyAccessIsRefusedAndWhatRootWouldUse)
{
    FakeKernel member;
    add_listed_ports(member);
    member.supplementary = {7};  // in group lp, yet the node refuses
    int status = -1;
    const std::string text = listed(member, status);
    EXPECT_NE(text.find("/dev/parport2 base=0xE800 ecp=none modes=PCSPP held=no access=no:permissions default=no\n"),
              std::string::npos)
        << text;

    FakeKernel root;
    add_listed_ports(root);
    root.ruid = root.euid = root.suid = 0;
    const std::string as_root = listed(root, status);
    // Root falls back to direct I/O beside the printer driver at 0x378.
    EXPECT_NE(as_root.find("held=lp access=yes default=yes\n"), std::string::npos) << as_root;
    EXPECT_NE(as_root.find("access=no:no-node default=no\n"), std::string::npos) << as_root;
    EXPECT_EQ(std::count(as_root.begin(), as_root.end(), '\n'), 4);
    EXPECT_EQ(as_root.find("access=no:group-lp"), std::string::npos) << as_root;
}

TEST(List, NoPortListedSaysWhatToLoad)
{
    FakeKernel k;
    int status = -1;
    std::string err;
    EXPECT_EQ(listed(k, status, &err), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "lpterm: the kernel lists no parallel port: load its drivers (modprobe -a parport_pc ppdev)\n");
}

TEST(List, TheSimulatedPort)
{
    SimPort sim;
    VirtualClock clock;
    CapturedStream out;
    CapturedStream err;
    SimPortTable ports(sim, clock, err.file());
    EXPECT_EQ(list_ports(ports.table(), out.file(), err.file(), "lpterm-sim"), 0);
    EXPECT_EQ(out.text(), "simulated base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE,ECP held=no access=yes default=yes\n");
    EXPECT_EQ(err.text(), "");
}

TEST(Device, TheSimulatedPortHasNone)
{
    SimPort sim;
    VirtualClock clock;
    CapturedStream out;
    SimPortTable ports(sim, clock, out.file());
    const Result<ChosenPort> chosen = select_device(ports.table(), "/dev/parport0", out.file());
    ASSERT_FALSE(chosen.ok());
    report_fatal(out.file(), chosen.error);
    EXPECT_EQ(out.text(), "*** Cannot use the printer port: /dev/parport0: the simulated port has no device node "
                          "(leave out --device)\nProgram terminated.\n");
}

// ---- a held port is never shared ----

struct PrivilegedCase {
    const char* name;
    void (*setup)(FakeKernel&);
    std::string ppdev;  // the ppdev line at 0x378
};

void PrintTo(const PrivilegedCase& c, std::ostream* os) { *os << c.name; }

void held_by_lp(FakeKernel& k)
{
    FakeParport p = lpt(0x378, 0);
    p.held = true;
    p.holders = {"lp"};
    k.add(p);
    k.ioperm_result = 0;
    k.secure = true;
}

const PrivilegedCase kPrivilegedCases[] = {
    {"SetUserIdRoot",
     [](FakeKernel& k) {
         held_by_lp(k);
         k.euid = k.suid = 0;
     },
     "ppdev: /dev/parport0 is held by the printer driver (lp): unload it (modprobe -r lp)"},
    {"FileCapability",
     [](FakeKernel& k) {
         held_by_lp(k);
         k.caps = {std::uint64_t{1} << CAP_SYS_RAWIO, std::uint64_t{1} << CAP_SYS_RAWIO, 0, 0};
     },
     "ppdev: /dev/parport0 is held by the printer driver (lp): unload it (modprobe -r lp)"},
    {"PpdevNotLoaded",
     [](FakeKernel& k) {
         held_by_lp(k);
         k.at(0x378)->held = false;
         k.at(0x378)->node = false;
         k.euid = k.suid = 0;
     },
     "ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)"},
};

class PrivilegedStart : public testing::TestWithParam<PrivilegedCase> {};

TEST_P(PrivilegedStart, NoDirectIoOnAPortTheKernelsDriverLists)
{
    auto given = make_real();
    GetParam().setup(given->kernel);
    EXPECT_FALSE(given->start({"378"}));
    EXPECT_EQ(given->out.text(), "*** Cannot reach the printer port at 0x0378: " + GetParam().ppdev + "; " +
                                     kNotBeside + "\nProgram terminated.\n");
    EXPECT_FALSE(given->logged("ioperm 0x378 3 1"));

    auto probed = make_real();
    GetParam().setup(probed->kernel);
    EXPECT_FALSE(probed->start());
    EXPECT_EQ(probed->err.text().rfind("Tried the printer port at 0x0378:\n  " + GetParam().ppdev + "\n  " +
                                           kNotBeside + "\n",
                                       0),
              0u)
        << probed->err.text();
    EXPECT_FALSE(probed->logged("ioperm 0x378 3 1"));
    EXPECT_FALSE(probed->logged("outb 0x378 0x55"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegedStart, testing::ValuesIn(kPrivilegedCases),
                         [](const testing::TestParamInfo<PrivilegedCase>& i) { return std::string(i.param.name); });

TEST(PrivilegedStart, RealRootKeepsTheFallbackBesideThePrinterDriver)
{
    auto r = make_real();
    held_by_lp(r->kernel);
    r->kernel.secure = false;
    r->kernel.ruid = r->kernel.euid = r->kernel.suid = 0;
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), std::string("Using printer port at 0x0378\n") + kRunning);
    EXPECT_EQ(r->notes.text(), "Note: using direct port I/O at 0x0378 beside the kernel's driver, since "
                               "/dev/parport0 is held by the printer driver (lp): unload it (modprobe -r lp).\n");
}

// Beside the printer driver root may go on; beside another program (another
// user's lpterm, say), no one.
TEST(PrivilegedStart, NobodySharesAPortAProgramHolds)
{
    for (const bool real_root : {true, false}) {
        SCOPED_TRACE(real_root ? "root" : "set-user-ID root");
        auto r = make_real();
        held_by_lp(r->kernel);
        r->kernel.at(0x378)->holders = {"ppdev0"};
        r->kernel.secure = !real_root;
        r->kernel.euid = r->kernel.suid = 0;
        if (real_root)
            r->kernel.ruid = 0;
        EXPECT_FALSE(r->start({"378"}));
        EXPECT_EQ(r->out.text(), "*** Cannot reach the printer port at 0x0378: ppdev: /dev/parport0 is held by another "
                                 "program through /dev/parport0 (ppdev0): end that program first; direct I/O: not used "
                                 "beside a program that holds the port through ppdev\nProgram terminated.\n");
        EXPECT_FALSE(r->logged("ioperm 0x378 3 1"));
    }
}

TEST(PrivilegedStart, APortNoDriverListsIsDrivenDirectlyAndLocked)
{
    auto r = make_real();
    r->kernel.add(lpt(0x278, -1));
    r->kernel.ioperm_result = 0;
    r->kernel.secure = true;
    r->kernel.euid = r->kernel.suid = 0;
    ASSERT_TRUE(r->start({"278"}));
    EXPECT_EQ(r->out.text(), std::string("Using printer port at 0x0278\n") + kRunning);
    EXPECT_EQ(r->kernel.locked, std::set<std::string>{kLock278});
}

// ---- two lpterms through direct I/O ----

TEST(PortLock, HeldForTheRunAndOnlyForTheChosenPort)
{
    auto r = make_real();
    FakeParport silent = lpt(0x378, -1);
    silent.hardware = false;
    r->kernel.add(silent);
    r->kernel.add(lpt(0x278, -1));
    r->kernel.ioperm_result = 0;
    ASSERT_TRUE(r->start());
    EXPECT_TRUE(r->logged("lock /run/lpterm/lpterm-0x0378.lock"));
    EXPECT_EQ(r->kernel.locked, std::set<std::string>{kLock278});
    // Taken before the first access.
    EXPECT_LT(position(*r, std::string("lock ") + kLock278), position(*r, "outb 0x278 0x55"));
}

TEST(PortLock, ASecondLptermIsRefusedWhileTheFirstRuns)
{
    auto given = make_real();
    given->kernel.add(lpt(0x278, -1));
    given->kernel.ioperm_result = 0;
    given->kernel.locked_elsewhere = {kLock278};
    EXPECT_FALSE(given->start({"278"}));
    EXPECT_EQ(given->out.text(),
              "*** Cannot reach the printer port at 0x0278: ppdev: no /dev/parport*: load the parport_pc and ppdev "
              "modules (modprobe -a parport_pc ppdev); direct I/O: the port at 0x0278 is in use by another "
              "lpterm (it holds /run/lpterm/lpterm-0x0278.lock): end that one first\nProgram terminated.\n");
    EXPECT_FALSE(outb_logged(*given));
    EXPECT_TRUE(given->kernel.granted.empty());  // the grant is given back

    // Probing passes over it.
    auto probed = make_real();
    probed->kernel.add(lpt(0x278, -1));
    probed->kernel.add(lpt(0x3BC, -1));
    probed->kernel.ioperm_result = 0;
    probed->kernel.locked_elsewhere = {kLock278};
    ASSERT_TRUE(probed->start());
    EXPECT_EQ(probed->out.text(), std::string("Using printer port at 0x03BC\n") + kRunning);
    EXPECT_FALSE(probed->logged("outb 0x278 0x55"));
}

TEST(PortLock, TheFolderIsTheCallersAndAFailureIsExplained)
{
    FakeKernel k;
    k.add(lpt(0x278, -1));
    k.ioperm_result = 0;
    k.lock_result = -EACCES;
    CapturedStream notes;
    VirtualClock clock;
    LinuxPortTable ports(k, clock, notes.file(), "/tmp/locks");
    const Error e = ports.table().reach(pc_place(0x278)).error;
    EXPECT_TRUE(e.failed());
    EXPECT_TRUE(std::find(k.log.begin(), k.log.end(), "lock /tmp/locks/lpterm-0x0278.lock") != k.log.end());
    EXPECT_EQ(e.text(), "ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a parport_pc "
                        "ppdev); direct I/O: cannot take the port's lock /tmp/locks/lpterm-0x0278.lock: "
                        "Permission denied (only root may write /tmp/locks: start lpterm as root, or installed "
                        "set-user-ID root)");
}

// The real lock: flock on a plain file, never through a link or on a FIFO.
TEST(PortLock, RealLockFiles)
{
    TempDir dir;
    RealSysCalls sys;
    const int first = sys.lock_file("lock");
    ASSERT_GE(first, 0);
    EXPECT_EQ(sys.lock_file("lock"), -EWOULDBLOCK);
    EXPECT_EQ(sys.close(first), 0);
    const int again = sys.lock_file("lock");
    EXPECT_GE(again, 0);
    sys.close(again);
    struct stat st {};
    ASSERT_EQ(stat("lock", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The real reads of /proc and /dev: the text or the names, or -errno with
// nothing half filled.
TEST(NodeReads, RealTextAndFolder)
{
    TempDir dir;
    RealSysCalls sys;
    TempDir::write("base-addr", "888\t1912\n");
    ASSERT_EQ(mkdir("devices", 0755), 0);
    TempDir::write("devices/active", "");
    std::string text = "old";
    EXPECT_EQ(sys.read_text("base-addr", text), 0);
    EXPECT_EQ(text, "888\t1912\n");
    EXPECT_EQ(sys.read_text("missing", text), -ENOENT);
    EXPECT_EQ(text, "");
    EXPECT_EQ(sys.read_text("devices", text), -EISDIR);

    std::vector<std::string> names = {"old"};
    EXPECT_EQ(sys.list_dir("devices", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"active"});
    EXPECT_EQ(sys.list_dir("missing", names), -ENOENT);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(sys.list_dir("base-addr", names), -ENOTDIR);
}

// Whatever lies at a lock file's name in the lock folder is never followed,
// read or waited on.
struct PlantedLock {
    const char* name;
    void (*plant)(const char* path);
    int error;
};

void PrintTo(const PlantedLock& c, std::ostream* os) { *os << c.name; }

class PlantedLockFile : public testing::TestWithParam<PlantedLock> {};

TEST_P(PlantedLockFile, IsRefused)
{
    TempDir dir;
    RealSysCalls sys;
    TempDir::write("target", "");
    GetParam().plant("lpterm-0x0378.lock");
    EXPECT_EQ(sys.lock_file("lpterm-0x0378.lock"), GetParam().error);
    EXPECT_EQ(sys.lock_file("lpterm-0x0278.lock") >= 0, true);  // the folder itself is fine
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlantedLockFile,
    testing::Values(PlantedLock{"Link", [](const char* p) { ASSERT_EQ(symlink("target", p), 0); }, -ELOOP},
                    PlantedLock{"Fifo", [](const char* p) { ASSERT_EQ(mkfifo(p, 0600), 0); }, -EINVAL},
                    PlantedLock{"Folder", [](const char* p) { ASSERT_EQ(mkdir(p, 0700), 0); }, -EISDIR}),
    [](const testing::TestParamInfo<PlantedLock>& i) { return std::string(i.param.name); });

// The lock folder: made when missing, never through a link, and only one
// that no one but its owner may write will do.
TEST(PortLock, RealLockFolder)
{
    TempDir dir;
    RealSysCalls sys;
    const int fd = sys.lock_file("made/lpterm-0x0378.lock");
    ASSERT_GE(fd, 0);
    sys.close(fd);
    struct stat st {};
    ASSERT_EQ(stat("made", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(symlink("elsewhere", "link"), 0);
    EXPECT_EQ(sys.lock_file("link/lpterm-0x0378.lock"), -ENOTDIR);
    EXPECT_NE(access("elsewhere/lpterm-0x0378.lock", F_OK), 0);

    for (const mode_t mode : {01777, 0775, 0757}) {
        ASSERT_EQ(mkdir("open", 0700), 0);
        ASSERT_EQ(chmod("open", mode), 0);
        EXPECT_EQ(sys.lock_file("open/lpterm-0x0378.lock"), -ENOTDIR) << std::oct << mode;
        EXPECT_NE(access("open/lpterm-0x0378.lock", F_OK), 0);
        ASSERT_EQ(rmdir("open"), 0);
    }
    TempDir::write("file", "");
    EXPECT_EQ(sys.lock_file("file/lpterm-0x0378.lock"), -ENOTDIR);
}

// A lock planted where the locks used to be, in the folder every user may
// write, keeps nobody from the port.
TEST(PortLock, APlantedLockInRunLockDoesNotMatter)
{
    auto r = make_real();
    r->kernel.add(lpt(0x278, -1));
    r->kernel.ioperm_result = 0;
    r->kernel.locked_elsewhere = {"/run/lock/lpterm-0x0278.lock"};
    ASSERT_TRUE(r->start({"278"}));
    EXPECT_EQ(r->kernel.locked, std::set<std::string>{kLock278});
}

// What each failure of the lock says.
TEST(PortLock, EachFailureSaysWhatToDo)
{
    struct Case {
        int error;
        std::string says;
    };
    const Case cases[] = {
        {-ENOTDIR, "cannot take the port's lock /run/lpterm/lpterm-0x0278.lock: /run/lpterm must be a folder of "
                   "root's that no one else may write (remove it; a start as root makes it again)"},
        {-EACCES, "cannot take the port's lock /run/lpterm/lpterm-0x0278.lock: Permission denied (only root may "
                  "write /run/lpterm: start lpterm as root, or installed set-user-ID root)"},
        {-ELOOP, "cannot take the port's lock /run/lpterm/lpterm-0x0278.lock: Too many levels of symbolic links (it "
                 "must be a plain file)"},
    };
    for (const Case& c : cases) {
        FakeKernel k;
        k.add(lpt(0x278, -1));
        k.ioperm_result = 0;
        k.lock_result = c.error;
        CapturedStream notes;
        VirtualClock clock;
        LinuxPortTable ports(k, clock, notes.file());
        const Error e = ports.table().reach(pc_place(0x278)).error;
        EXPECT_TRUE(e.failed());
        EXPECT_NE(e.text().find("direct I/O: " + c.says), std::string::npos) << e.text();
        EXPECT_TRUE(k.granted.empty());
    }
}

}  // namespace

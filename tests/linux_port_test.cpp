// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "cli/port_list.h"
#include "fake_kernel.h"
#include "link/control_lines.h"
#include "platform/linux/direct_port.h"
#include "platform/linux/linux_port_table.h"
#include "platform/linux/parport_map.h"
#include "platform/linux/ppdev_port.h"
#include "platform/linux/privileges.h"
#include "platform/sim/captured_stream.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/virtual_clock.h"
#include "real_port_session.h"
#include "terminal/main_loop.h"
#include "terminal/start_up.h"

namespace {

// ---- address mapping ----

TEST(ParportMap, ReadsBaseAndUpperRangeInDecimal)
{
    FakeKernel k;
    k.add(lpt(0x278, 1));
    FakeParport pci = lpt(0x3BC, 0);
    pci.base_hi = 0xD008;  // a PCI card's upper range lies elsewhere
    pci.modes = "PCSPP,COMPAT";
    k.add(pci);
    const std::vector<ParportInfo> ports = list_parports(k);
    ASSERT_EQ(ports.size(), 2u);  // "default" is not a port
    EXPECT_EQ(ports[0].number, 0);
    EXPECT_EQ(ports[0].base, 0x3BC);
    EXPECT_EQ(ports[0].base_hi, 0xD008);
    EXPECT_FALSE(ports[0].has_mode("TRISTATE"));
    EXPECT_EQ(ports[1].device(), "/dev/parport1");
    EXPECT_EQ(ports[1].base, 0x278);
    EXPECT_EQ(ports[1].base_hi, 0x678);
    EXPECT_TRUE(ports[1].has_mode("TRISTATE"));
    EXPECT_TRUE(ports[1].has_mode("ECP"));
    EXPECT_FALSE(ports[1].has_mode("TRI"));
    EXPECT_EQ(find_parport(ports, 0x278)->number, 1);
    EXPECT_FALSE(find_parport(ports, 0x378));
    EXPECT_FALSE(find_parport(ports, 0x678));  // only the first number is the port's address
}

struct BaseAddrCase {
    std::string text;
    bool listed;
    std::uint16_t base;
    std::uint16_t base_hi;
};

void PrintTo(const BaseAddrCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class BaseAddrText : public testing::TestWithParam<BaseAddrCase> {};

TEST_P(BaseAddrText, Parsed)
{
    FakeKernel k;
    k.add(lpt(0x378, 0));
    k.proc_override["/proc/sys/dev/parport/parport0/base-addr"] = GetParam().text;
    const std::vector<ParportInfo> ports = list_parports(k);
    ASSERT_EQ(ports.size(), GetParam().listed ? 1u : 0u);
    if (GetParam().listed) {
        EXPECT_EQ(ports[0].base, GetParam().base);
        EXPECT_EQ(ports[0].base_hi, GetParam().base_hi);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BaseAddrText,
                         testing::Values(BaseAddrCase{"888\t1912\n", true, 0x378, 0x778},
                                         BaseAddrCase{"632 1656", true, 0x278, 0x678},
                                         BaseAddrCase{"53248\t53256\n", true, 0xD000, 0xD008},
                                         BaseAddrCase{"888\n", true, 0x378, 0},  // no upper range
                                         BaseAddrCase{"888\t0\n", true, 0x378, 0},
                                         BaseAddrCase{"0x378 0x778", false, 0, 0},  // decimal only
                                         BaseAddrCase{"", false, 0, 0}, BaseAddrCase{"-1", false, 0, 0},
                                         BaseAddrCase{"70000 1", false, 0, 0}));

TEST(ParportMap, NoProcTree)
{
    FakeKernel k;
    k.proc_dir = false;
    k.add(lpt(0x378, 0));
    EXPECT_TRUE(list_parports(k).empty());
}

// ---- register translation through ppdev ----

TEST(Ppdev, OpensExclusivelyWhenReachedAndTranslatesRegisters)
{
    auto r = make_real();
    FakeParport& p = r->kernel.add(lpt(0x378, 0));
    EXPECT_TRUE(r->kernel.log.empty());  // nothing before the port is reached
    const std::unique_ptr<PortLines> lines = r->reach(0x378);
    ASSERT_NE(lines, nullptr);
    PortRegisters& regs = r->registers_of(*lines);
    regs.out(Reg::Data, 0x55);
    EXPECT_EQ(r->log_from("open /dev/parport0"),
              (std::vector<std::string>{"open /dev/parport0", "PPEXCL", "PPCLAIM", "PPWDATA 0x55"}));
    EXPECT_EQ(p.ecr, 0x34);  // the claim put the ECP port in byte mode
    EXPECT_EQ(regs.in(Reg::Data), 0x55);

    r->kernel.log.clear();
    regs.out(Reg::Ecr, 0x20);  // byte mode: already set by the claim
    regs.out(Reg::Control, 0x0D);
    regs.out(Reg::Control, 0x0D);
    regs.out(Reg::Control, 0x2D);
    EXPECT_EQ(regs.in(Reg::Data), 0xFF);  // lines released, nothing attached
    regs.out(Reg::Control, 0x2D);
    regs.out(Reg::Control, 0x0B);
    EXPECT_EQ(regs.in(Reg::Data), 0x55);
    EXPECT_EQ(r->kernel.log,
              (std::vector<std::string>{"PPDATADIR 0", "PPWCONTROL 0x0D",  // first control write: direction once
                                        "PPWCONTROL 0x0D",                 // a repeated write is a real access
                                        "PPDATADIR 1", "PPWCONTROL 0x0D", "PPRDATA",
                                        "PPWCONTROL 0x0D",  // direction unchanged: not sent
                                        "PPDATADIR 0", "PPWCONTROL 0x0B", "PPRDATA"}));
    EXPECT_EQ(p.ecr, 0x34);
    EXPECT_EQ(p.ctrl, 0x0B);
    EXPECT_FALSE(p.reverse);
    EXPECT_TRUE(lines->failure().ok());
}

TEST(Ppdev, StartUpNeverSendsTheDirectionThroughTheControlRegister)
{
    auto r = make_real();
    FakeParport& p = r->kernel.add(lpt(0x378, 0));
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0378\ndly = 1001 for 1ms\n");
    EXPECT_EQ(r->err.text(), "");
    EXPECT_EQ(r->notes.text(), "");
    EXPECT_EQ(p.ctrl, 0x0D);
    EXPECT_FALSE(p.reverse);
    EXPECT_EQ(p.data, 0);
    for (const std::string& e : r->kernel.log) {
        EXPECT_NE(e, "PPSETMODE");
        if (e.rfind("PPWCONTROL", 0) == 0) {
            EXPECT_LT(std::stoi(e.substr(11), nullptr, 16), 0x10) << e;
        }
    }
    // The probe, then the claim's port is used as it is.
    EXPECT_EQ(std::count(r->kernel.log.begin(), r->kernel.log.end(), "PPCLAIM"), 1);
    EXPECT_EQ(std::count(r->kernel.log.begin(), r->kernel.log.end(), "PPDATADIR 0"), 1);

    // Upload direction and back, as the receiver does.
    set_input_mode(r->s.port);
    EXPECT_TRUE(p.reverse);
    EXPECT_EQ(r->s.port.lines->read_data(), 0xFF);
    set_output_mode(r->s.port);
    EXPECT_FALSE(p.reverse);
}

TEST(Ppdev, AGivenPortIsNotProbed)
{
    auto r = make_real();
    r->kernel.add(lpt(0x3BC, 0));
    ASSERT_TRUE(r->start({"3bc"}));
    EXPECT_EQ(r->out.text(), "Using printer port at 0x03BC\ndly = 1001 for 1ms\n");
    EXPECT_FALSE(r->logged("PPWDATA 0x55"));
    EXPECT_FALSE(r->logged("PPRDATA"));
}

// ---- direct port I/O ----

TEST(DirectIo, GrantsTheRegistersAndTheEcr)
{
    auto r = make_real();
    FakeParport p = lpt(0x278, -1);  // no driver knows it
    r->kernel.add(p);
    r->kernel.ioperm_result = 0;
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0278\ndly = 1001 for 1ms\n");
    EXPECT_TRUE(r->logged("ioperm 0x278 3 1"));
    EXPECT_TRUE(r->logged("ioperm 0x67A 1 1"));
    EXPECT_TRUE(r->logged("outb 0x67A 0x20"));
    const FakeParport& q = *r->kernel.at(0x278);
    EXPECT_EQ(q.ecr, 0x20);
    EXPECT_EQ(q.ctrl, 0x0D);
    set_input_mode(r->s.port);
    EXPECT_TRUE(q.reverse);  // the hardware takes bit 5 from the control register
    EXPECT_EQ(r->s.port.lines->read_data(), 0xFF);
    EXPECT_EQ(r->notes.text(), "");
}

TEST(DirectIo, TheKernelsUpperRangeLocatesTheEcr)
{
    auto r = make_real();
    FakeParport p = lpt(0x378, 0);
    p.base_hi = 0xD000;
    p.held = true;  // ppdev cannot have it
    r->kernel.add(p);
    FakeParport none = lpt(0x278, 1);
    none.base_hi = 0;  // no upper range: no ECR
    none.held = true;
    r->kernel.add(none);
    r->kernel.ioperm_result = 0;
    for (std::uint16_t base : {0x378, 0x278}) {
        const std::unique_ptr<PortLines> lines = r->reach(base);
        ASSERT_NE(lines, nullptr);
        EXPECT_TRUE(lines->begin().ok());  // byte mode, as start-up sets it
    }
    EXPECT_TRUE(r->logged("outb 0xD002 0x20"));
    EXPECT_EQ(r->kernel.at(0x378)->ecr, 0x20);
    EXPECT_FALSE(r->logged("ioperm 0x27A 1 1"));
    EXPECT_FALSE(r->logged("outb 0x67A 0x20"));
}

TEST(DirectIo, BesideTheKernelsDriverItSaysSo)
{
    auto r = make_real();
    FakeParport p = lpt(0x378, 0);
    p.held = true;
    r->kernel.add(p);
    r->kernel.ioperm_result = 0;
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->notes.text(),
              "Note: using direct port I/O at 0x0378 beside the kernel's driver, since /dev/parport0 is held by "
              "another driver, usually the printer driver: unload it (modprobe -r lp).\n");
}

TEST(DirectIo, ARefusedEcrGrantGivesTheRegistersBack)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, -1));
    r->kernel.ioperm_result = 0;
    r->kernel.refuse_ioperm_at = 0x77A;
    EXPECT_EQ(r->reach(0x378), nullptr);  // unreachable, and never touched
    EXPECT_TRUE(r->logged("ioperm 0x378 3 0"));
    EXPECT_TRUE(r->kernel.granted.empty());
    EXPECT_FALSE(r->logged("outb 0x378 0x55"));
}

TEST(DirectIo, OnlyTheChosenPortsRegistersStayGranted)
{
    struct Case {
        const char* name;
        bool chosen_via_ppdev;
        std::set<std::uint16_t> granted;
    };
    for (const Case& c :
         {Case{"direct I/O chosen", false, {0x278, 0x279, 0x27A, 0x67A}}, Case{"ppdev chosen", true, {}}}) {
        SCOPED_TRACE(c.name);
        auto r = make_real();
        FakeParport silent = lpt(0x378, -1);
        silent.hardware = false;
        r->kernel.add(silent);
        r->kernel.add(lpt(0x278, c.chosen_via_ppdev ? 0 : -1));
        r->kernel.ioperm_result = 0;
        ASSERT_TRUE(r->start());
        EXPECT_EQ(r->out.text(), "Using printer port at 0x0278\ndly = 1001 for 1ms\n");
        EXPECT_TRUE(r->logged("ioperm 0x378 3 0"));
        EXPECT_TRUE(r->logged("ioperm 0x77A 1 0"));
        EXPECT_EQ(r->kernel.granted, c.granted);
        set_input_mode(r->s.port);  // the chosen port still works
        EXPECT_TRUE(r->kernel.at(0x278)->reverse);
    }
}

// ---- probing ----

TEST(Probing, PpdevFirstThenDirectIoForEachAddress)
{
    auto r = make_real();
    r->kernel.add(lpt(0x278, 0));
    r->kernel.ioperm_result = -EPERM;
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0278\ndly = 1001 for 1ms\n");
    const std::vector<std::string> expected{
        "read /proc/sys/dev/parport/parport0/base-addr",
        "read /proc/sys/dev/parport/parport0/modes",
        "ioperm 0x378 3 1",  // no ppdev at 0x378
        "open /dev/parport0",
        "PPEXCL",
        "PPCLAIM",
        "PPWDATA 0x55",
        "PPRDATA",
        "PPWDATA 0xAA",
        "PPRDATA",
    };
    ASSERT_GE(r->kernel.log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(r->kernel.log.begin(), r->kernel.log.begin() + expected.size()), expected);
}

TEST(Probing, LetsGoOfThePortsNotChosen)
{
    auto r = make_real();
    FakeParport dead = lpt(0x378, 0);
    dead.hardware = false;  // the driver lists it, but nothing answers
    r->kernel.add(dead);
    r->kernel.add(lpt(0x278, 1));
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0278\ndly = 1001 for 1ms\n");
    EXPECT_EQ(r->kernel.open_fds(), 1u);
    EXPECT_FALSE(r->kernel.at(0x378)->claimed);
    EXPECT_TRUE(r->kernel.at(0x278)->claimed);
}

// ---- every error message ----

struct ProbeCase {
    const char* name;
    void (*setup)(FakeKernel&);
    std::string explanation;   // on stderr, before "Printer port not found."
    std::string given_reason;  // "*** Cannot reach the printer port at 0x0378: " + this, for "lpterm 378"
};

const char kNoDrivers[] =
    "ppdev: no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a parport_pc ppdev)";
const char kNoIoperm[] = "direct I/O: ioperm is not built into this kernel (ENOSYS): use ppdev instead";
const char kRefused[] = "direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO";

std::string reason_of(const std::string& ppdev, const std::string& direct) { return ppdev + "; " + direct; }

const ProbeCase kProbeCases[] = {
    {"NothingLoadedAndNoIoperm", [](FakeKernel&) {},
     std::string("Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n  ") + kNoDrivers + "\n  " + kNoIoperm + "\n",
     reason_of(kNoDrivers, kNoIoperm)},
    {"IopermRefused", [](FakeKernel& k) { k.ioperm_result = -EPERM; },
     std::string("Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n  ") + kNoDrivers + "\n  " + kRefused + "\n",
     reason_of(kNoDrivers, kRefused)},
    {"PpdevNotLoaded",
     [](FakeKernel& k) {
         FakeParport p = lpt(0x378, 0);
         p.node = false;
         k.add(p);
         k.ioperm_result = -EPERM;
     },
     std::string("Tried the printer port at 0x0378:\n"
                 "  ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)\n  ") +
         kRefused +
         "\nTried the printer ports at 0x0278 and 0x03BC:\n"
         "  ppdev: no /dev/parport* at this address (the kernel has parport0 at 0x0378; /dev/parport0 is missing: "
         "load ppdev (modprobe -a parport_pc ppdev))\n  " +
         kRefused + "\n",
     reason_of("ppdev: /dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)", kRefused)},
    {"PermissionDenied",
     [](FakeKernel& k) {
         FakeParport p = lpt(0x378, 0);
         p.accessible = false;
         k.add(p);
         k.add(lpt(0x278, 1)).accessible = false;
         k.ioperm_result = -EPERM;
     },
     std::string("Tried the printer port at 0x0378:\n"
                 "  ppdev: /dev/parport0: permission denied: add the user to group lp (adduser $USER lp, then log "
                 "in again)\n  ") +
         kRefused +
         "\nTried the printer port at 0x0278:\n"
         "  ppdev: /dev/parport1: permission denied: add the user to group lp (adduser $USER lp, then log in "
         "again)\n  " +
         kRefused +
         "\nTried the printer port at 0x03BC:\n"
         "  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0x0378 and /dev/parport1 at "
         "0x0278)\n  " +
         kRefused + "\n",
     reason_of("ppdev: /dev/parport0: permission denied: add the user to group lp (adduser $USER lp, then log in "
               "again)",
               kRefused)},
    {"HeldByThePrinterDriver",
     [](FakeKernel& k) {
         FakeParport p = lpt(0x378, 0);
         p.held = true;
         k.add(p);
     },
     std::string("Tried the printer port at 0x0378:\n"
                 "  ppdev: /dev/parport0 is held by another driver, usually the printer driver: unload it "
                 "(modprobe -r lp)\n  ") +
         kNoIoperm +
         "\nTried the printer ports at 0x0278 and 0x03BC:\n"
         "  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0x0378)\n  " +
         kNoIoperm + "\n",
     reason_of("ppdev: /dev/parport0 is held by another driver, usually the printer driver: unload it (modprobe -r "
               "lp)",
               kNoIoperm)},
    {"DriverListsNoPortButNodesExist",
     [](FakeKernel& k) {
         k.add(lpt(0x278, 0));
         k.proc_dir = false;
     },
     std::string("Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n"
                 "  ppdev: the kernel lists no port in /proc/sys/dev/parport: load the parport_pc module (modprobe "
                 "-a parport_pc ppdev)\n  ") +
         kNoIoperm + "\n",
     reason_of("ppdev: the kernel lists no port in /proc/sys/dev/parport: load the parport_pc module (modprobe "
               "-a parport_pc ppdev)",
               kNoIoperm)},
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class ProbeFailure : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeFailure, ExplainsWhatWasTriedThenEnds)
{
    auto r = make_real();
    GetParam().setup(r->kernel);
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(), "Printer port not found.\nProgram terminated.\n");
    EXPECT_EQ(r->err.text(), GetParam().explanation);
}

TEST_P(ProbeFailure, AGivenPortThatCannotBeReached)
{
    auto r = make_real();
    GetParam().setup(r->kernel);
    EXPECT_FALSE(r->start({"378"}));
    EXPECT_EQ(r->out.text(),
              "*** Cannot reach the printer port at 0x0378: " + GetParam().given_reason + "\nProgram terminated.\n");
    EXPECT_EQ(r->err.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Reasons, ProbeFailure, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

// The kernel's modules tell a kernel without parport drivers from drivers
// that are only not loaded; where nothing tells, the old advice stands.
struct KernelCase {
    const char* name;
    void (*setup)(FakeKernel&);
    std::string ppdev;  // the ppdev line of the explanation
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

constexpr char kRelease[] = "6.1.0-18-amd64";
constexpr char kModules[] = "/lib/modules/6.1.0-18-amd64";

// A kernel with loadable modules, its release and modules folder there.
void with_modules(FakeKernel& k)
{
    k.proc_override["/proc/sys/kernel/osrelease"] = std::string(kRelease) + "\n";
    k.proc_override["/proc/modules"] = "";
    k.folders[kModules] = {"kernel", "modules.dep", "modules.builtin"};
    k.proc_override[std::string(kModules) + "/modules.builtin"] = "kernel/drivers/char/mem.ko\n";
}

const char kBoot[] = "boot a kernel built with them (CONFIG_PARPORT_PC and CONFIG_PPDEV, as Debian's own kernels are)";

const KernelCase kKernelCases[] = {
    {"ModulesThereButNotLoaded",
     [](FakeKernel& k) {
         with_modules(k);
         k.folders[std::string(kModules) + "/kernel/drivers/parport"] = {"parport.ko", "parport_pc.ko"};
         k.folders[std::string(kModules) + "/kernel/drivers/char"] = {"lp.ko", "ppdev.ko.xz"};
     },
     kNoDrivers},
    {"BuiltInButPpdevAModule",
     [](FakeKernel& k) {
         with_modules(k);
         k.proc_override[std::string(kModules) + "/modules.builtin"] = "kernel/drivers/parport/parport_pc.ko\n";
         k.folders[std::string(kModules) + "/kernel/drivers/char"] = {"ppdev.ko.zst"};
     },
     kNoDrivers},
    {"NoParportDrivers",
     [](FakeKernel& k) {
         with_modules(k);
         k.folders[std::string(kModules) + "/kernel/drivers/char"] = {"lp.ko.xz"};
     },
     std::string("ppdev: this kernel (6.1.0-18-amd64) has no parport_pc or ppdev driver, neither in "
                 "/lib/modules/6.1.0-18-amd64 nor built in, so modprobe cannot load it; to use ppdev, ") +
         kBoot},
    {"NoParportPc",
     [](FakeKernel& k) {
         with_modules(k);
         k.folders[std::string(kModules) + "/kernel/drivers/parport"] = {"parport.ko", "parport_pc.ko.bak"};
         k.folders[std::string(kModules) + "/kernel/drivers/char"] = {"ppdev.ko"};
     },
     std::string("ppdev: this kernel (6.1.0-18-amd64) has no parport_pc driver, neither in "
                 "/lib/modules/6.1.0-18-amd64 nor built in, so modprobe cannot load it; to use ppdev, ") +
         kBoot},
    {"NoModulesFolder",
     [](FakeKernel& k) {
         with_modules(k);
         k.folders.clear();
     },
     std::string("ppdev: this kernel (6.1.0-18-amd64) has no modules folder /lib/modules/6.1.0-18-amd64: modprobe "
                 "finds no parport_pc or ppdev; install this kernel's modules, or ") +
         kBoot},
    {"NoLoadableModules", [](FakeKernel& k) { k.proc_override["/proc/sys/kernel/osrelease"] = "7.3.0-fc\n"; },
     std::string("ppdev: this kernel (7.3.0-fc) has no parport driver and cannot load one: it was built without "
                 "loadable modules; to use ppdev, ") +
         kBoot},
};

class KernelDrivers : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelDrivers, AreToldApartFromDriversNotLoaded)
{
    auto r = make_real();
    GetParam().setup(r->kernel);
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->err.text(), "Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n  " + GetParam().ppdev + "\n  " +
                                 kNoIoperm + "\n");
}

// --list, which finds no port there either, says the same of the kernel.
TEST_P(KernelDrivers, ListSaysWhatTheKernelLacks)
{
    auto r = make_real();
    GetParam().setup(r->kernel);
    CapturedStream out;
    CapturedStream err;
    EXPECT_EQ(list_ports(r->table(), out.file(), err.file(), "lpterm"), 1);
    const std::string why = GetParam().ppdev == kNoDrivers ? "load its drivers (modprobe -a parport_pc ppdev)"
                                                           : GetParam().ppdev.substr(std::string("ppdev: ").size());
    EXPECT_EQ(err.text(), "lpterm: the kernel lists no parallel port: " + why + "\n");
    EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelDrivers, testing::ValuesIn(kKernelCases),
                         [](const testing::TestParamInfo<KernelCase>& i) { return std::string(i.param.name); });

TEST(ProbeFailure, PortsReachedButSilent)
{
    auto r = make_real();
    FakeParport p = lpt(0x378, 0);
    p.hardware = false;
    r->kernel.add(p);
    r->kernel.add(FakeParport{.base = 0x278, .base_hi = 0, .number = -1, .hardware = false});
    r->kernel.ioperm_result = 0;
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->err.text(),
              "Tried the printer port at 0x0378:\n"
              "  ppdev: /dev/parport0 reached, but the data register does not read back what is written\n"
              "Tried the printer ports at 0x0278 and 0x03BC:\n"
              "  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 at 0x0378)\n"
              "  direct I/O: reached, but the data register does not read back what is written\n");
    EXPECT_EQ(r->out.text(), "Printer port not found.\nProgram terminated.\n");
}

TEST(ProbeFailure, AFailedAccessWhileProbing)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.fail_request = PPRDATA;
    r->kernel.fail_errno = EIO;
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->err.text(), std::string("Tried the printer port at 0x0378:\n"
                                         "  ppdev: /dev/parport0: PPRDATA failed: Input/output error\n"
                                         "Tried the printer ports at 0x0278 and 0x03BC:\n"
                                         "  ppdev: no /dev/parport* at this address (the kernel has /dev/parport0 "
                                         "at 0x0378)\n  ") +
                                 kNoIoperm + "\n");
    // After its failure the port was not used again, only closed.
    EXPECT_EQ(r->log_from("PPRDATA").size(), r->log_from("ioperm 0x278 3 1").size() + 2);
    EXPECT_EQ(r->log_from("PPRDATA")[1], "close");
}

TEST(ProbeFailure, OtherClaimErrors)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.fail_request = PPEXCL;
    r->kernel.fail_errno = EINVAL;
    EXPECT_FALSE(r->start({"378"}));
    EXPECT_EQ(r->out.text(), std::string("*** Cannot reach the printer port at 0x0378: "
                                         "ppdev: /dev/parport0: claiming the port failed: Invalid argument; ") +
                                 kNoIoperm + "\nProgram terminated.\n");
    EXPECT_EQ(r->kernel.open_fds(), 0u);  // the failed open is closed again
}

// ---- failing accesses end the program ----

TEST(AccessFailure, DuringStartUp)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.fail_request = PPWCONTROL;
    EXPECT_FALSE(r->start({"378"}));
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0378\n*** Lost the printer port at 0x0378: /dev/parport0: "
                             "PPWCONTROL failed: Input/output error\nProgram terminated.\n");
}

TEST(AccessFailure, InTheMainLoop)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    ASSERT_TRUE(r->start());
    r->kernel.fail_request = PPWDATA;
    r->kernel.fail_errno = ENODEV;
    r->keys.type("AB");
    EXPECT_EQ(run_main_loop(r->s), 1);
    EXPECT_EQ(r->out.text(), "Using printer port at 0x0378\ndly = 1001 for 1ms\nA*** Lost the printer port at "
                             "0x0378: /dev/parport0: PPWDATA failed: No such device\nProgram terminated.\n");
    EXPECT_EQ(r->log_from("PPWDATA 0x41").size(), 1u);  // nothing touched the port after the failure
    EXPECT_FALSE(r->keys.empty());                      // B was never read
}

// ---- set-user-ID root ----

TEST(Privileges, DroppedRightAfterThePortIsReached)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.euid = r->kernel.suid = 0;
    r->kernel.egid = r->kernel.sgid = 0;
    ASSERT_TRUE(r->start());
    const std::vector<std::string> drop = r->log_from("setresgid 1000");
    ASSERT_GE(drop.size(), 2u);
    EXPECT_EQ(drop[1], "setresuid 1000");
    EXPECT_EQ(r->log_from("PPCLAIM").size(), r->log_from("PPWDATA 0xAA").size() + 3);
    // Probe first, then the drop, then the rest of start-up.
    EXPECT_GT(r->log_from("PPWDATA 0xAA").size(), drop.size());
    EXPECT_GT(drop.size(), 2u);
    EXPECT_EQ(r->kernel.euid, 1000u);
    EXPECT_EQ(r->kernel.suid, 1000u);
    EXPECT_EQ(r->kernel.sgid, 1000u);
}

TEST(Privileges, NothingToDropForAnOrdinaryUser)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    ASSERT_TRUE(r->start());
    EXPECT_TRUE(r->log_from("setresuid 1000").empty());
    EXPECT_TRUE(r->log_from("setresgid 1000").empty());
}

TEST(Privileges, AFailedDropEndsTheProgram)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.euid = 0;
    r->kernel.setresuid_result = -EPERM;
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(), "*** Cannot reach the printer port at 0x0378: cannot "
                             "give up the set-user-ID privilege: Operation not permitted\nProgram terminated.\n");
}

TEST(Privileges, ASavedUserIdThatStaysEndsTheProgram)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.euid = r->kernel.suid = 0;
    r->kernel.setresuid_keeps_saved = true;
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(), "*** Cannot reach the printer port at 0x0378: cannot "
                             "give up the set-user-ID privilege\nProgram terminated.\n");
}

TEST(Privileges, ASavedGroupIdThatStaysEndsTheProgram)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.egid = r->kernel.sgid = 0;
    r->kernel.setresgid_keeps_saved = true;
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(), "*** Cannot reach the printer port at 0x0378: cannot "
                             "give up the set-group-ID privilege\nProgram terminated.\n");
    EXPECT_EQ(r->kernel.sgid, 0u);
}

// ---- capabilities ----

constexpr std::uint64_t kRawio = std::uint64_t{1} << CAP_SYS_RAWIO;
constexpr std::uint64_t kAllCaps = (std::uint64_t{1} << (CAP_LAST_CAP + 1)) - 1;

struct DropCase {
    const char* name;
    void (*setup)(FakeKernel&);
    FakeKernel::Caps after;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

const DropCase kDropCases[] = {
    {"SetUserIdRoot",
     [](FakeKernel& k) {
         k.euid = k.suid = 0;
         k.caps = {kAllCaps, kAllCaps, 0, 0};
     },
     {}},
    {"SetGroupId", [](FakeKernel& k) { k.egid = k.sgid = 7; }, {}},
    {"FileCapability",
     [](FakeKernel& k) {
         k.caps = {kRawio, kRawio, 0, 0};
     },
     {}},
    {"FileCapabilityWithoutAmbientSupport",
     [](FakeKernel& k) {
         k.caps = {kRawio, kRawio, 0, 0};
         k.ambient_supported = false;
     },
     {}},
    {"AmbientFromTheParent",
     [](FakeKernel& k) {
         k.caps = {kRawio, kRawio, kRawio, kRawio};
     },
     {}},
    {"InheritableOnly",
     [](FakeKernel& k) {
         k.caps = {0, 0, kRawio, 0};
     },
     {}},
    {"RootKeepsItsOwn",
     [](FakeKernel& k) {
         k.ruid = k.euid = k.suid = 0;
         k.caps = {kAllCaps, kAllCaps, 0, 0};
     },
     {kAllCaps, kAllCaps, 0, 0}},
};

class PrivilegeDrop : public testing::TestWithParam<DropCase> {};

// Over ppdev and over direct I/O alike.
TEST_P(PrivilegeDrop, EverythingGivenBackBeforeTheRestOfStartUp)
{
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct I/O" : "ppdev");
        auto r = make_real();
        r->kernel.add(lpt(0x378, direct ? -1 : 0));
        r->kernel.ioperm_result = 0;
        GetParam().setup(r->kernel);
        const uid_t uid = r->kernel.ruid;
        const gid_t gid = r->kernel.rgid;
        ASSERT_TRUE(r->start());
        EXPECT_EQ(r->out.text(), "Using printer port at 0x0378\ndly = 1001 for 1ms\n");
        EXPECT_EQ(r->kernel.caps, GetParam().after);
        EXPECT_EQ(std::vector<uid_t>({r->kernel.ruid, r->kernel.euid, r->kernel.suid}), std::vector<uid_t>(3, uid));
        EXPECT_EQ(std::vector<gid_t>({r->kernel.rgid, r->kernel.egid, r->kernel.sgid}), std::vector<gid_t>(3, gid));
        // The probe, then the drop, then calibration on the port still reached.
        const std::string probe = direct ? "outb 0x378 0xAA" : "PPWDATA 0xAA";
        const std::string calibration = direct ? "outb 0x378 0x00" : "PPWDATA 0x00";
        if (GetParam().after == FakeKernel::Caps{}) {
            EXPECT_GT(r->log_from(probe).size(), r->log_from("capget").size());
            EXPECT_GT(r->log_from("capget").size(), r->log_from(calibration).size());
            EXPECT_FALSE(r->log_from(calibration).empty());
        } else {
            EXPECT_TRUE(r->log_from("capset 0 0 0").empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivilegeDrop, testing::ValuesIn(kDropCases),
                         [](const testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

TEST(Privileges, AnOrdinaryUsersCapabilitiesAreOnlyRead)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    ASSERT_TRUE(r->start());
    EXPECT_TRUE(r->logged("capget"));
    EXPECT_TRUE(r->log_from("capset 0 0 0").empty());
    EXPECT_TRUE(r->log_from("prctl " + std::to_string(PR_CAP_AMBIENT) + " " + std::to_string(PR_CAP_AMBIENT_CLEAR_ALL))
                    .empty());
}

struct DropFailure {
    const char* name;
    void (*setup)(FakeKernel&);
    std::string reason;
};

void PrintTo(const DropFailure& c, std::ostream* os) { *os << c.name; }

class CapabilityDropFailure : public testing::TestWithParam<DropFailure> {};

TEST_P(CapabilityDropFailure, EndsTheProgram)
{
    auto r = make_real();
    r->kernel.add(lpt(0x378, 0));
    r->kernel.caps = {kRawio, kRawio, 0, 0};
    GetParam().setup(r->kernel);
    EXPECT_FALSE(r->start());
    EXPECT_EQ(r->out.text(),
              "*** Cannot reach the printer port at 0x0378: " + GetParam().reason + "\nProgram terminated.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapabilityDropFailure,
    testing::Values(DropFailure{"CapsetRefused", [](FakeKernel& k) { k.capset_result = -EPERM; },
                                "cannot give up the capabilities: Operation not permitted"},
                    DropFailure{"CapsetChangesNothing", [](FakeKernel& k) { k.capset_ignored = true; },
                                "cannot give up the capabilities"},
                    DropFailure{"AmbientClearRefused", [](FakeKernel& k) { k.prctl_result = -EPERM; },
                                "cannot give up the ambient capabilities: Operation not permitted"}),
    [](const testing::TestParamInfo<DropFailure>& i) { return std::string(i.param.name); });

// ---- a port that cannot release its data lines ----

TEST(Warnings, NoTristateMeansNoUploads)
{
    auto r = make_real();
    FakeParport p = lpt(0x378, 0);
    p.modes = "PCSPP,COMPAT";
    r->kernel.add(p);
    ASSERT_TRUE(r->start());
    EXPECT_EQ(r->notes.text(), "Warning: /dev/parport0 cannot release its data lines to the device (its modes lack "
                               "TRISTATE): uploads cannot work on this port.\n");
}

// ---- the backends' errors: the errno behind each message ----

Error ppdev_error(FakeKernel& k) { return PpdevPort::open(k, k, list_parports(k).at(0)).error; }
Error direct_error(FakeKernel& k) { return DirectPort::open(k, 0x378, std::nullopt, kLockDir).error; }
Error drop_error(FakeKernel& k) { return drop_privileges(k, k); }

struct BackendErrorCase {
    const char* name;
    void (*set_up)(FakeKernel& k);
    Error (*attempt)(FakeKernel& k);
    int code;
    const char* text;
};

void PrintTo(const BackendErrorCase& c, std::ostream* os) { *os << c.name; }

const BackendErrorCase kBackendErrors[] = {
    {"NoNode", [](FakeKernel& k) { k.ports[0].node = false; }, ppdev_error, ENOENT,
     "/dev/parport0 does not exist: load the ppdev module (modprobe -a parport_pc ppdev)"},
    {"NodeNotPermitted", [](FakeKernel& k) { k.ports[0].accessible = false; }, ppdev_error, EACCES,
     "/dev/parport0: permission denied: add the user to group lp (adduser $USER lp, then log in again)"},
    {"HeldByThePrinterDriver",
     [](FakeKernel& k) {
         k.ports[0].held = true;
         k.ports[0].holders = {"lp0"};
     },
     ppdev_error, ENXIO, "/dev/parport0 is held by the printer driver (lp0): unload it (modprobe -r lp)"},
    {"ClaimFails",
     [](FakeKernel& k) {
         k.fail_request = PPCLAIM;
         k.fail_errno = EIO;
     },
     ppdev_error, EIO, "/dev/parport0: claiming the port failed: Input/output error"},
    {"IopermRefused", [](FakeKernel& k) { k.ioperm_result = -EPERM; }, direct_error, EPERM,
     "ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO"},
    {"NoIoperm", [](FakeKernel&) {}, direct_error, ENOSYS,
     "ioperm is not built into this kernel (ENOSYS): use ppdev instead"},
    {"LockedByAnother",
     [](FakeKernel& k) {
         k.ioperm_result = 0;
         k.locked_elsewhere = {"/run/lpterm/lpterm-0x0378.lock"};
     },
     direct_error, EWOULDBLOCK,
     "the port at 0x0378 is in use by another lpterm (it holds /run/lpterm/lpterm-0x0378.lock): end that one first"},
    {"SetUidRefused",
     [](FakeKernel& k) {
         k.euid = 0;
         k.setresuid_result = -EPERM;
     },
     drop_error, EPERM, "cannot give up the set-user-ID privilege: Operation not permitted"},
    {"SavedUidStays",
     [](FakeKernel& k) {
         k.euid = k.suid = 0;
         k.setresuid_keeps_saved = true;
     },
     drop_error, EPERM, "cannot give up the set-user-ID privilege"},
};

class BackendError : public testing::TestWithParam<BackendErrorCase> {};

TEST_P(BackendError, CarriesTheErrnoAndTheMessage)
{
    FakeKernel k;
    k.add(lpt(0x378, 0));
    GetParam().set_up(k);
    const Error e = GetParam().attempt(k);
    EXPECT_TRUE(e.failed());
    EXPECT_EQ(e.code(), GetParam().code) << std::strerror(e.code());
    EXPECT_EQ(e.text(), GetParam().text);
    EXPECT_EQ(k.open_fds(), 0u);  // nothing left open by a failure
    EXPECT_TRUE(k.granted.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BackendError, testing::ValuesIn(kBackendErrors),
                         [](const testing::TestParamInfo<BackendErrorCase>& i) { return std::string(i.param.name); });

}  // namespace

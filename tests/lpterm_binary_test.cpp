// SPDX-License-Identifier: GPL-2.0-or-later
// The real lpterm binary on this machine, where no port can be reached: it
// must say what it tried and why, then end with status 1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/hardware_hints.h"
#include "platform/linux/real_sys_calls.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Outcome run_lpterm(const std::string& args, const char* binary = LPTERM_BINARY)
{
    char dir[] = "/tmp/lpterm-e2e-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const std::string cmd =
        std::string("cd ") + d + " && '" + binary + "' " + args + " </dev/null >" + d + "/out 2>" + d + "/err";
    Outcome r;
    const int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = slurp(d + "/out");
    r.err = slurp(d + "/err");
    std::filesystem::remove_all(d);
    return r;
}

bool has_parport_nodes()
{
    DIR* dev = opendir("/dev");
    if (dev == nullptr)
        return false;
    bool found = false;
    while (const dirent* e = readdir(dev))
        found = found || std::string(e->d_name).rfind("parport", 0) == 0;
    closedir(dev);
    return found;
}

// What direct port I/O says on this machine, or empty when it would work
// (then lpterm would really touch the ports, and the test is skipped).
std::string ioperm_line()
{
#if defined(__x86_64__) || defined(__i386__)
    if (ioperm(0x378, 3, 1) == 0) {
        ioperm(0x378, 3, 0);
        return {};
    }
    const int e = errno;
#else
    const int e = ENOSYS;
#endif
    if (e == ENOSYS)
        return "direct I/O: ioperm is not built into this kernel (ENOSYS): use ppdev instead";
    if (e == EPERM)
        return "direct I/O: ioperm refused: direct port I/O needs root or CAP_SYS_RAWIO";
    return "direct I/O: ioperm failed: " + std::string(std::strerror(e));
}

class LptermWithoutPorts : public testing::Test {
protected:
    void SetUp() override
    {
        if (has_parport_nodes() || access("/proc/sys/dev/parport", F_OK) == 0)
            GTEST_SKIP() << "this machine has parallel port drivers loaded";
        direct = ioperm_line();
        if (direct.empty())
            GTEST_SKIP() << "direct port I/O works here; lpterm would touch the real ports";
        // A kernel that has no parport drivers says so instead.
        RealSysCalls sys;
        const std::string missing = missing_drivers_reason(sys);
        ppdev = "ppdev: " + (missing.empty() ? "no /dev/parport*: load the parport_pc and ppdev modules (modprobe -a "
                                               "parport_pc ppdev)"
                                             : missing);
        unlisted = missing.empty() ? "load its drivers (modprobe -a parport_pc ppdev)" : missing;
    }
    std::string direct;
    std::string ppdev;
    std::string unlisted;  // what --list says when the kernel lists no port
};

TEST_F(LptermWithoutPorts, PrinterPortNotFound)
{
    const Outcome r = run_lpterm("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Printer port not found.\nProgram terminated.\n");
    EXPECT_EQ(r.err, "Tried the printer ports at 0x0378, 0x0278 and 0x03BC:\n  " + ppdev + "\n  " + direct + "\n");
}

TEST_F(LptermWithoutPorts, TwoArgumentsProbeAsWell)
{
    const Outcome r = run_lpterm("378 278");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Printer port not found.\nProgram terminated.\n");
}

TEST_F(LptermWithoutPorts, AGivenPortCannotBeReached)
{
    const Outcome r = run_lpterm("0x278");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "*** Cannot reach the printer port at 0x0278: " + ppdev + "; " + direct + "\nProgram terminated.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LptermWithoutPorts, ABogusArgumentIsRefusedFirst)
{
    const Outcome r = run_lpterm("37");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Stubbornly refusing bogus argument '37' as a lpt address.\nThe kernel lists no parallel "
                     "port at 0x0037: lpterm --list shows the ports there are.\nProgram terminated.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LptermWithoutPorts, ListSaysWhatToLoad)
{
    const Outcome r = run_lpterm("--list");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "lpterm: the kernel lists no parallel port: " + unlisted + "\n");
}

// Looked at, never opened: safe on any machine.
TEST(LptermDevice, ANodeThatIsNotPpdevsIsRefusedBeforeCalibration)
{
    const Outcome r = run_lpterm("--device=/dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Cannot use the printer port: /dev/null is not a ppdev device (/dev/parportN): lpterm "
                     "--list shows the ports there are\nProgram terminated.\n");
}

// A USB printer cable's node, made here (mknod needs root): looked at,
// never opened.
TEST(LptermDevice, AUsbPrinterCableIsNamedWithWhatWorks)
{
    char dir[] = "/tmp/lpterm-usblp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string node = std::string(dir) + "/lp0";
    const bool made = mknod(node.c_str(), S_IFCHR | 0600, makedev(180, 0)) == 0;
    const int e = errno;
    if (!made) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot make a USB printer node (mknod: " << std::strerror(e) << "; it needs root)";
    }
    const Outcome r = run_lpterm("--device=" + node);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Cannot use the printer port: " + node +
                         " is a USB printer cable (usblp): it speaks only the printer protocol and cannot drive the "
                         "port's lines one at a time, as the device needs; an on-board parallel port, or one on a PCI "
                         "or PCIe card, does (lpterm --list shows the ports there are)\nProgram terminated.\n");
}

TEST(LptermDevice, WithAPortItIsAUsageError)
{
    const Outcome r = run_lpterm("--device=/dev/parport0 378");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("a port and --device cannot be given together"), std::string::npos) << r.err;
}

TEST(LptermSim, ListsItsSimulatedPort)
{
    const Outcome r = run_lpterm("-l", LPTERM_SIM_BINARY);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "simulated base=0x0378 ecp=0x0778 modes=PCSPP,TRISTATE,ECP held=no access=yes default=yes\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/usage.h"
#include "sim_session.h"
#include "temp_dir.h"

namespace {

std::vector<const char*> with_name(std::vector<const char*> args)
{
    args.insert(args.begin(), "lpterm");
    return args;
}

// ---- the classic command line ----------------------------------------------

struct ClassicCase {
    std::vector<const char*> args;
    bool ok;
    std::uint16_t port;
};

void PrintTo(const ClassicCase& c, std::ostream* os)
{
    for (const char* a : c.args)
        *os << '\'' << a << "' ";
}

class ClassicLine : public testing::TestWithParam<ClassicCase> {};

// No argument is an option: the arguments reach select_port as they stand
// and choose or refuse exactly as before.
TEST_P(ClassicLine, ReachesSelectPortUnchanged)
{
    const ClassicCase& c = GetParam();
    const std::vector<const char*> argv = with_name(c.args);
    Options opt;
    std::string error;
    ASSERT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error)) << error;
    EXPECT_TRUE(opt.classic);
    EXPECT_TRUE(opt.actions.empty());
    const std::vector<const char*> given = port_arguments(static_cast<int>(argv.size()), argv.data(), opt);
    EXPECT_EQ(given, argv);
    auto sim = make_sim();
    const std::string chosen = sim->selected(given);
    EXPECT_EQ(!chosen.empty(), c.ok);
    if (c.ok) {
        char name[8];
        std::snprintf(name, sizeof name, "0x%.4X", static_cast<unsigned>(c.port));
        EXPECT_EQ(chosen, name);
    } else {
        EXPECT_NE(sim->out.text().find("*** Stubbornly refusing bogus argument '" + std::string(c.args[0]) + "'"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ClassicLine,
                         testing::Values(ClassicCase{{"3bc"}, true, 0x3BC}, ClassicCase{{"0x278"}, true, 0x278},
                                         ClassicCase{{"0X3BC"}, true, 0x3BC}, ClassicCase{{"378h"}, true, 0x378},
                                         ClassicCase{{"10378"}, true, 0x378}, ClassicCase{{"  +378"}, true, 0x378},
                                         ClassicCase{{"-fc88"}, true, 0x378}, ClassicCase{{"-FC88"}, true, 0x378},
                                         ClassicCase{{"123456789abcdef0278"}, false, 0}, ClassicCase{{"37"}, false, 0},
                                         ClassicCase{{"0"}, false, 0}, ClassicCase{{"0x"}, false, 0},
                                         ClassicCase{{"lpt1"}, false, 0}, ClassicCase{{""}, false, 0},
                                         ClassicCase{{"-"}, false, 0}, ClassicCase{{"-1"}, false, 0},
                                         ClassicCase{{"-378"}, false, 0}, ClassicCase{{"-0x378"}, false, 0},
                                         ClassicCase{{"3bc", "278"}, true, 0x378},
                                         ClassicCase{{"a", "b", "c"}, true, 0x378},
                                         ClassicCase{{"-1", "x"}, true, 0x378}, ClassicCase{{}, true, 0x378}));

// ---- options ---------------------------------------------------------------

std::string describe(const Action& a)
{
    switch (a.kind) {
    case ActionKind::Send: return "send " + a.file;
    case ActionKind::Keys: {
        std::string hex = "keys";
        for (unsigned char c : a.keys) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", c);
            hex += b;
        }
        return hex;
    }
    case ActionKind::Upload: {
        char b[32];
        std::snprintf(b, sizeof b, "upload %04X %04X ", a.first, a.last);
        return b + a.file;
    }
    case ActionKind::Dump: {
        char b[32];
        std::snprintf(b, sizeof b, "dump %04X %04X", a.first, a.last);
        return b;
    }
    case ActionKind::Pulse: return "pulse " + std::to_string(a.pulse);
    case ActionKind::Wait: return "wait " + std::to_string(a.ms);
    case ActionKind::Verify:
    case ActionKind::Load: {
        const char* name = a.kind == ActionKind::Load ? "load" : "verify";
        char b[32];
        std::snprintf(b, sizeof b, a.placed ? "%s %04X " : "%s ", name, a.first);
        return b + a.file;
    }
    }
    return "?";
}

struct OptionCase {
    std::vector<const char*> args;
    std::vector<std::string> actions;  // as describe() gives them
    const char* port;                  // null: none
    std::string flags;                 // i q h V s(cript) as set
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    for (const char* a : c.args)
        *os << '\'' << a << "' ";
}

class OptionLine : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionLine, Parses)
{
    const OptionCase& c = GetParam();
    const std::vector<const char*> argv = with_name(c.args);
    Options opt;
    std::string error;
    ASSERT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error)) << error;
    EXPECT_FALSE(opt.classic);
    std::vector<std::string> actions;
    for (const Action& a : opt.actions)
        actions.push_back(describe(a));
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(opt.port.has_value(), c.port != nullptr);
    if (c.port != nullptr && opt.port) {
        EXPECT_EQ(*opt.port, c.port);
    }
    std::string flags;
    flags += opt.interactive ? "i" : "";
    flags += opt.quiet ? "q" : "";
    flags += opt.busy_wait ? "b" : "";
    flags += opt.realtime ? "" : "n";
    flags += opt.dly != 0 ? "d" + std::to_string(opt.dly) : "";
    flags += opt.help ? "h" : "";
    flags += opt.version ? "V" : "";
    flags += opt.upload_script ? "s:" + *opt.upload_script : "";
    EXPECT_EQ(flags, c.flags);
    const std::vector<const char*> given = port_arguments(static_cast<int>(argv.size()), argv.data(), opt);
    EXPECT_EQ(given.size(), c.port != nullptr ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OptionLine,
    testing::Values(
        OptionCase{{"--send=A.BAS"}, {"send A.BAS"}, nullptr, ""},
        OptionCase{{"--send", "A.BAS"}, {"send A.BAS"}, nullptr, ""},
        OptionCase{{"-s", "A.BAS"}, {"send A.BAS"}, nullptr, ""}, OptionCase{{"-sA.BAS"}, {"send A.BAS"}, nullptr, ""},
        OptionCase{{"-s", "-x"}, {"send -x"}, nullptr, ""},  // a value may look like an option
        OptionCase{{"--keys=RUN\\r"}, {"keys 52 55 4E 0D"}, nullptr, ""},
        OptionCase{{"-k", "\\n\\t\\e\\\\\\x7f\\x01"}, {"keys 0A 09 1B 5C 7F 01"}, nullptr, ""},
        OptionCase{{"--keys="}, {"keys"}, nullptr, ""},
        OptionCase{{"--upload=2004:2033:P.APL"}, {"upload 2004 2033 P.APL"}, nullptr, ""},
        OptionCase{{"-u", "0x10:f:d/x:y.bin"}, {"upload 0010 000F d/x:y.bin"}, nullptr, ""},
        OptionCase{{"-u", "0:BFFF:M.BIN"}, {"upload 0000 BFFF M.BIN"}, nullptr, ""},
        OptionCase{{"-u", "FFFF:4000:M.BIN"}, {"upload FFFF 4000 M.BIN"}, nullptr, ""},
        OptionCase{{"--dump=2004:2033", "--dump", "0x10:f"}, {"dump 2004 2033", "dump 0010 000F"}, nullptr, ""},
        OptionCase{{"-u", "0:1:./-"}, {"upload 0000 0001 ./-"}, nullptr, ""},
        OptionCase{{"-p", "1", "--pulse=2"}, {"pulse 1", "pulse 2"}, nullptr, ""},
        OptionCase{{"-w", "0", "--wait=86400000"}, {"wait 0", "wait 86400000"}, nullptr, ""},
        OptionCase{{"-w", "0000000001", "--wait=00000000000086400000"}, {"wait 1", "wait 86400000"}, nullptr, ""},
        OptionCase{{"-s", "A", "-k", "B", "-s", "A"}, {"send A", "keys 42", "send A"}, nullptr, ""},
        OptionCase{{"278", "-q"}, {}, "278", "q"}, OptionCase{{"-qi", "-s", "A", "3bc"}, {"send A"}, "3bc", "iq"},
        OptionCase{{"-qs", "A"}, {"send A"}, nullptr, "q"}, OptionCase{{"--", "-378"}, {}, "-378", ""},
        OptionCase{{"-1", "--quiet"}, {}, "-1", "q"}, OptionCase{{"--busy-wait", "-s", "A"}, {"send A"}, nullptr, "b"},
        OptionCase{{"--no-realtime", "--dly=98000", "-w", "0"}, {"wait 0"}, nullptr, "nd98000"},
        OptionCase{{"--dly", "007", "378"}, {}, "378", "d7"},
        OptionCase{{"--upload-script", "U2.APL", "-h", "-V"}, {}, nullptr, "hVs:U2.APL"},
        OptionCase{{"--interactive", "--help", "--version"}, {}, nullptr, "ihV"},
        OptionCase{{"--load=P.HEX", "--load", "a.Ihx", "--load=q.IHEX"},
                   {"load P.HEX", "load a.Ihx", "load q.IHEX"},
                   nullptr,
                   ""},
        OptionCase{{"--load=p.srec", "--load=P.S19", "--load=p.s28", "--load=p.s37", "--load=P.Mot"},
                   {"load p.srec", "load P.S19", "load p.s28", "load p.s37", "load P.Mot"},
                   nullptr,
                   ""},
        OptionCase{{"--load=P.APL", "--load=0x2000:P.BIN", "--load=d/c:p.apl"},
                   {"load P.APL", "load 2000 P.BIN", "load d/c:p.apl"},
                   nullptr,
                   ""},
        OptionCase{{"--verify=P.hex", "--verify=p.S19"}, {"verify P.hex", "verify p.S19"}, nullptr, ""}));

struct UsageCase {
    std::vector<const char*> args;
    std::string error;
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    for (const char* a : c.args)
        *os << '\'' << a << "' ";
}

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, NamesTheArgument)
{
    const std::vector<const char*> argv = with_name(GetParam().args);
    Options opt;
    std::string error;
    EXPECT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    testing::Values(
        UsageCase{{"--bogus"}, "unknown option '--bogus'"}, UsageCase{{"--sen=A"}, "unknown option '--sen=A'"},
        UsageCase{{"-z"}, "unknown option '-z'"}, UsageCase{{"-qz"}, "unknown option '-z'"},
        UsageCase{{"-x378"}, "unknown option '-x'"}, UsageCase{{"--send"}, "option '--send' needs a value (FILE)"},
        UsageCase{{"-u"}, "option '-u' needs a value (FIRST:LAST:FILE)"},
        UsageCase{{"--send="}, "bad value '' for '--send': a file name is needed"},
        UsageCase{{"--quiet=yes"}, "option '--quiet' takes no value"},
        UsageCase{{"--pulse=3"}, "bad value '3' for '--pulse': 1 (F1) or 2 (F2)"},
        UsageCase{{"-p", "12"}, "bad value '12' for '-p': 1 (F1) or 2 (F2)"},
        UsageCase{{"--wait=-5"}, "bad value '-5' for '--wait': milliseconds, 0 to 86400000"},
        UsageCase{{"--wait=86400001"}, "bad value '86400001' for '--wait': milliseconds, 0 to 86400000"},
        UsageCase{{"-w", "1s"}, "bad value '1s' for '-w': milliseconds, 0 to 86400000"},
        UsageCase{{"-w", "99999999999999999999999"},
                  "bad value '99999999999999999999999' for '-w': milliseconds, 0 to 86400000"},
        UsageCase{{"--keys=\\xE1"},
                  "bad value '\\xE1' for '--keys': \\xE1 is above 7F: the device takes 7-bit characters"},
        UsageCase{{"--keys=\\x80"},
                  "bad value '\\x80' for '--keys': \\x80 is above 7F: the device takes 7-bit characters"},
        UsageCase{{"--keys=caf\xC3\xA9"},
                  "bad value 'caf\xC3\xA9' for '--keys': the byte C3 is not ASCII: the "
                  "device takes 7-bit characters (\\x01 to \\x7F)"},
        UsageCase{{"--verify=2000:P.APL"},
                  "bad value '2000:P.APL' for '--verify': an APL image carries its own addresses: FILE without FIRST"},
        UsageCase{{"--keys=\\x00"}, "bad value '\\x00' for '--keys': \\x00 cannot be sent as a key"},
        UsageCase{{"--keys=A\\"}, "bad value 'A\\' for '--keys': a lone \\ at the end (write \\\\ for a backslash)"},
        UsageCase{{"-k", "\\x4"}, "bad value '\\x4' for '-k': \\x needs two hex digits"},
        UsageCase{{"-k", "\\q"}, "bad value '\\q' for '-k': unknown escape \\q (known: \\r \\n \\t \\e \\\\ \\xHH)"},
        UsageCase{{"-u", "2000:P.APL"},
                  "bad value '2000:P.APL' for '-u': FIRST:LAST:FILE with FIRST and LAST of 1 to 4 hex digits"},
        UsageCase{{"-u", "12345:2000:P.APL"},
                  "bad value '12345:2000:P.APL' for '-u': FIRST:LAST:FILE with FIRST and LAST of 1 to 4 hex digits"},
        UsageCase{{"-u", "2000:20g0:P.APL"},
                  "bad value '2000:20g0:P.APL' for '-u': FIRST:LAST:FILE with FIRST and LAST of 1 to 4 hex digits"},
        UsageCase{{"-u", "2000:2010:"}, "bad value '2000:2010:' for '-u': a file name is needed"},
        UsageCase{{"--upload=0:C000:M.BIN"},
                  "bad value '0:C000:M.BIN' for '--upload': the range to the end of its last page holds 49408 "
                  "bytes, more than 49152"},
        UsageCase{{"--upload=C000:0:M.BIN"},
                  "bad value 'C000:0:M.BIN' for '--upload': the range to the end of its last page holds 49408 "
                  "bytes, more than 49152"},
        UsageCase{{"-u", "2000:2010:-"},
                  "bad value '2000:2010:-' for '-u': '-' is no name for standard output here, where the messages go: "
                  "--dump FIRST:LAST shows memory there, and ./- names a file called -"},
        UsageCase{{"--dump=2000"},
                  "bad value '2000' for '--dump': FIRST:LAST with FIRST and LAST of 1 to 4 hex digits"},
        UsageCase{{"--dump=2000:20FF:-"},
                  "bad value '2000:20FF:-' for '--dump': FIRST:LAST and nothing after: a dump "
                  "goes to standard output (--upload saves a file)"},
        UsageCase{{"--dump=0:C000"},
                  "bad value '0:C000' for '--dump': the range to the end of its last page holds "
                  "49408 bytes, more than 49152"},
        UsageCase{{"-q", "378", "278"}, "only one port may be given: '378' and '278'"},
        UsageCase{{"--load=P.TXT"},
                  "bad value 'P.TXT' for '--load': no image format has this name's extension; known: .hex .ihx "
                  ".ihex (Intel HEX), .srec .s19 .s28 .s37 .mot (S-records), .APL or .apl (APL text), .BIN or "
                  ".bin (raw bytes, with FIRST)"},
        UsageCase{{"--load=P.Apl"},
                  "bad value 'P.Apl' for '--load': no image format has this name's extension; known: .hex .ihx "
                  ".ihex (Intel HEX), .srec .s19 .s28 .s37 .mot (S-records), .APL or .apl (APL text), .BIN or "
                  ".bin (raw bytes, with FIRST)"},
        UsageCase{{"--load=P.BIN"},
                  "bad value 'P.BIN' for '--load': a BIN image needs the address of its first byte: FIRST:FILE"},
        UsageCase{{"--load=2000:P.hex"},
                  "bad value '2000:P.hex' for '--load': FIRST is only for raw bytes (.bin): "
                  "this image gives its own addresses"},
        UsageCase{{"--load=2000:P.APL"},
                  "bad value '2000:P.APL' for '--load': FIRST is only for raw bytes (.bin): "
                  "this image gives its own addresses"},
        UsageCase{{"--verify=2000:P.s19"},
                  "bad value '2000:P.s19' for '--verify': FIRST is only for raw bytes "
                  "(.bin): this image gives its own addresses"},
        UsageCase{{"--load="}, "bad value '' for '--load': a file name is needed"},
        UsageCase{{"--device=/dev/parport1", "378"},
                  "a port and --device cannot be given together: '378' and '/dev/parport1'"},
        UsageCase{{"dc00", "--device", "/dev/parport1"},
                  "a port and --device cannot be given together: 'dc00' and '/dev/parport1'"},
        UsageCase{{"--device="}, "bad value '' for '--device': a device node is needed, such as /dev/parport0"},
        UsageCase{{"-q", "-d", "/dev/parport1"}, "only one port may be given: '-d' and '/dev/parport1'"},
        UsageCase{{"--list=all"}, "option '--list' takes no value"}));

// --device takes the node as given (a udev link, say); -l is --list.
TEST(PortOptions, DeviceAndList)
{
    for (const std::vector<const char*>& args : {std::vector<const char*>{"--device", "/dev/lpt-card", "-l"},
                                                 std::vector<const char*>{"-l", "--device=/dev/lpt-card"}}) {
        const std::vector<const char*> argv = with_name(args);
        Options opt;
        std::string error;
        ASSERT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), opt, error)) << error;
        EXPECT_EQ(opt.device, "/dev/lpt-card");
        EXPECT_TRUE(opt.list);
        EXPECT_FALSE(opt.port);
    }
}

// Every short option is an option: none is a hex digit, which would make
// it a (negative) port argument.
TEST(OptionTable, ShortLettersAreOptions)
{
    for (const OptionSpec& o : kOptions) {
        if (o.short_name == 0)
            continue;
        const std::string arg = std::string("-") + o.short_name;
        EXPECT_TRUE(is_option(arg.c_str())) << arg;
    }
    EXPECT_TRUE(is_option("--"));
    EXPECT_TRUE(is_option("-x378"));
    for (const char* port : {"-", "-1", "-a", "-F", "-0x378", "378", ""})
        EXPECT_FALSE(is_option(port)) << port;
}

// ---- help and version ------------------------------------------------------

// Each program's help lists every option of the table it offers: all but
// --memory for lpterm, all but --device (its port has no node) for
// lpterm-sim.
TEST(Usage, ListsEveryOptionOfTheTableInEightyColumns)
{
    for (const std::string program : {"lpterm-sim", "lpterm"}) {
        CapturedStream out;
        print_usage(out.file(), program.c_str());
        const std::string text = out.text();
        EXPECT_EQ(text.rfind("Usage: " + program + " [PORT]\n       " + program + " [OPTION]... [PORT]\n", 0), 0u);
        for (const OptionSpec& o : kOptions) {
            const std::string name = o.long_name;
            const bool offered = program == "lpterm" ? name != "memory" : name != "device";
            EXPECT_EQ(text.find("--" + name + (o.value_name != nullptr ? "=" : " ")) != std::string::npos, offered)
                << program << " --" << name;
        }
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            EXPECT_LE(nl - start, 79u) << text.substr(start, nl - start);
    }
}

TEST(Usage, VersionIsTheProjectVersionAndItsLicence)
{
    CapturedStream out;
    print_version(out.file(), "lpterm");
    EXPECT_EQ(out.text(), "lpterm 0.3.0\n"
                          "License GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

// The kernel's ports and their probing are lpterm's alone.
TEST(Usage, OnlyTheRealPortsHelpTellsOfTheKernelsPorts)
{
    CapturedStream sim;
    print_usage(sim.file(), "lpterm-sim");
    EXPECT_EQ(sim.text().find("probed"), std::string::npos) << sim.text();
    EXPECT_EQ(sim.text().find("port the kernel lists"), std::string::npos) << sim.text();
    EXPECT_NE(sim.text().find("simulated device"), std::string::npos) << sim.text();
    CapturedStream real;
    print_usage(real.file(), "lpterm");
    EXPECT_NE(real.text().find("then the kernel's other ports"), std::string::npos) << real.text();
}

}  // namespace

namespace {

// The bash completion offers every option of the table and is valid bash.
TEST(Completion, OffersEveryOption)
{
    const std::string path = std::string(LPTERM_SOURCE_DIR) + "/completion/lpterm";
    const std::string script = TempDir::read(path);
    ASSERT_FALSE(script.empty()) << path;
    for (const OptionSpec& o : kOptions) {
        const std::string long_form = std::string("--") + o.long_name + (o.value_name != nullptr ? "=" : "");
        EXPECT_NE(script.find(long_form), std::string::npos) << long_form;
        if (o.short_name != 0) {
            EXPECT_NE(script.find(std::string(" -") + o.short_name), std::string::npos) << o.short_name;
        }
    }
    EXPECT_NE(script.find("complete -F _lpterm lpterm lpterm-sim"), std::string::npos);
    EXPECT_EQ(std::system(("bash -n '" + path + "'").c_str()), 0);
}

}  // namespace

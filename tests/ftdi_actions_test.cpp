// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's actions through a USB bridge: the double of the
// libftdi calls with the chip in virtual time (tests/fake_ftdi.h), the
// simulated device on its pins, USB writes of 125 us. Sends, uploads,
// loads and verifies work as on the PC's port; a wrong nibble fails the
// check (status 3), a bridge unplugged in a block loses the port (status
// 1) and saves nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cli/actions.h"
#include "cli/batch_input.h"
#include "cli/options.h"
#include "fake_ftdi.h"
#include "platform/linux/ftdi_backend.h"
#include "platform/port_table.h"
#include "platform/sim/captured_stream.h"
#include "temp_dir.h"
#include "terminal/session.h"
#include "terminal/start_up.h"

namespace {

struct BridgeBatch {
    BridgeBatch()
    {
        usb.usb_ns = 125'000;
        usb.boards = {FakeBoard{fake_board(1, 5, "FT1ZQ3AB")}};
    }

    // Starts up on --device=ftdi with the arguments' actions, then does them.
    int run(std::vector<const char*> args)
    {
        args.insert(args.begin(), "lpterm");
        std::string error;
        if (!parse_command_line(static_cast<int>(args.size()), args.data(), opt, error)) {
            ADD_FAILURE() << error;
            return EXIT_USAGE;
        }
        configure_session(s, opt);
        const char* argv[] = {"lpterm"};
        if (const Error e = start_up(s, table, 1, argv, std::string("ftdi")); e.failed()) {
            ADD_FAILURE() << e.text();
            return EXIT_PORT;
        }
        if (before_actions)
            before_actions(*this);
        ActionRun actions{s, keys, false};
        return run_actions(actions, opt.actions);
    }

    VirtualClock clock;
    SimDevice device;
    SimOnPins on_pins{device};
    FakeFtdi usb{clock, &on_pins};
    FtdiBackend bridge{usb, clock, [] { return Error(); }};
    CapturedStream out;
    CapturedStream err;
    CapturedStream notes;
    PortTable table{{&bridge}, [] { return Error(); }, notes.file()};
    BatchInput keys;
    Session s{
        .port = {nullptr, clock},
        .con = {out.file(), err.file(), keys, keys},
    };
    Options opt;
    std::function<void(BridgeBatch&)> before_actions;
};

const std::string kScript = "U $3$2 $5$4\n";

TEST(BridgeActions, SendTypesTheFile)
{
    TempDir dir;
    TempDir::write("A.BAS", "10 PRINT\r\n20 END\n");
    BridgeBatch b;
    EXPECT_EQ(b.run({"--send=A.BAS", "-p", "1"}), EXIT_DONE);
    EXPECT_EQ(b.device.typed(), "10 PRINT\r20 END\r");
    for (const KeyRecord& k : b.device.keys()) {
        EXPECT_GE(k.strobe_ns, 1'000'000) << k.code;
        EXPECT_GE(k.hold_ns, k.code == '\r' ? 390'000'000 : 17'000'000) << k.code;
    }
}

// The round trip: an upload saved as the device's memory, a load of Intel
// HEX and a verify of it.
TEST(BridgeActions, UploadLoadAndVerify)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", kScript);
    TempDir::write("P.HEX", ":02200000ABCD66\n:00000001FF\n");
    BridgeBatch b;
    EXPECT_EQ(b.run({"-u", "1000:11FF:BACK.BIN", "--load=P.HEX", "--verify=P.HEX"}), EXIT_DONE) << b.err.text();
    const std::string back = TempDir::read("BACK.BIN");
    ASSERT_EQ(back.size(), 0x200u);
    for (unsigned i = 0; i < back.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(back[i]), b.device.peek(static_cast<std::uint16_t>(0x1000 + i))) << i;
    EXPECT_EQ(b.device.peek(0x2000), 0xAB);
    EXPECT_EQ(b.device.peek(0x2001), 0xCD);
    EXPECT_TRUE(b.s.port.lines->failure().ok());
}

TEST(BridgeActions, AWrongNibbleFailsTheCheck)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", kScript);
    BridgeBatch b;
    b.device.faults.flip_byte = 7;
    EXPECT_EQ(b.run({"-u", "1000:10FF:BACK.BIN"}), EXIT_UPLOAD);
    EXPECT_NE(b.err.text().find("*** Checksum error ***\nNo file generated.\n"), std::string::npos) << b.err.text();
    EXPECT_FALSE(TempDir::exists("BACK.BIN"));
}

TEST(BridgeActions, UnpluggedInTheBlockSavesNothing)
{
    TempDir dir;
    TempDir::write("UPLOAD.APL", kScript);
    BridgeBatch b;
    // Some way into the block, when the script has been typed.
    b.before_actions = [](BridgeBatch& batch) { batch.usb.chip->writes_before_unplug = 12 * 3 + 200; };
    EXPECT_EQ(b.run({"-u", "1000:1FFF:BACK.BIN"}), EXIT_PORT);
    EXPECT_NE(b.out.text().find("*** Lost the printer port at ftdi:FT1ZQ3AB: the bridge "), std::string::npos)
        << b.out.text();
    EXPECT_GT(b.device.nibble(), 10);  // it was in the block
    EXPECT_FALSE(TempDir::exists("BACK.BIN"));
}

}  // namespace

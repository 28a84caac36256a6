// SPDX-License-Identifier: GPL-2.0-or-later
// The load action on the simulated device, in virtual time: images made by
// srec_cat from known bytes are loaded, verified and uploaded again.
#include "cli/load.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/actions.h"
#include "cli/options.h"
#include "files/image_writer.h"
#include "sim_session.h"
#include "srec_cat.h"
#include "temp_dir.h"
#include "terminal/upload.h"

namespace {

// Runs load, verify and upload actions through SimSession and compares the results with known
// bytes. kRuns supplies those bytes, make_image turns them into a file of the wanted format and
// the argument that names it, and the fixture's run hands the arguments to the session. Results
// are then read from device memory, typed text, message streams or the saved file. The
// parameterised tests repeat this for four file names, and the later ones check single cases with
// hand-written input.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The step 37 is odd, so no value repeats within 256 bytes and a swapped or shifted byte shows up.
// Seed 0x4C gives 4C 71 96 BB E0, then 0x105 is masked to 05.
std::string pattern(std::size_t n, unsigned seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>((seed + i * 37) & 0xFF);
    return bytes;
}

// Two runs, the first starting and ending inside an 8-byte line.
const std::vector<ByteRun> kRuns = {{0x2004, pattern(0x30, 0x4C)}, {0x3000, pattern(4, 0xF0)}};

class Load : public testing::Test {
protected:
    // Declared before sim, so the directory is made first and removed only after the session is
    // gone.
    TempDir dir;
    std::unique_ptr<SimSession> sim = make_sim();

    void SetUp() override
    {
        sim->ready();
        TempDir::write(UPLOAD_SCRIPT, "U $3$2 $5$4\n");
    }

    int run(const std::vector<std::string>& args) { return sim->run_actions_of(args); }

    // Reads the device memory directly, so it does not depend on what --verify reports. The casts
    // to unsigned keep bytes from 0x80 up from comparing as negative values.
    void expect_memory(const std::vector<ByteRun>& runs)
    {
        for (const ByteRun& r : runs)
            for (std::size_t i = 0; i < r.bytes.size(); ++i)
                EXPECT_EQ(sim->device().peek(static_cast<std::uint16_t>(r.first + i)),
                          static_cast<std::uint8_t>(r.bytes[i]))
                    << std::hex << r.first + i;
    }
};

// Serves both as the input file and as the expected upload, so an APL round trip must give back
// the same text.
std::string apl_text(const std::vector<ByteRun>& runs)
{
    std::string text;
    for (const ByteRun& r : runs)
        text += apl_image_text(static_cast<std::uint16_t>(r.first),
                               reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size());
    return text;
}

// The file for a format: made by srec_cat for Intel HEX and S-records.
// The argument of --load and --verify for it, or empty when it cannot be made.
std::string make_image(const std::string& name, const std::vector<ByteRun>& runs)
{
    const ImageFormat format = image_format(name);
    if (format == ImageFormat::IntelHex || format == ImageFormat::SRecord)
        return srec_cat_make(runs, name, format == ImageFormat::IntelHex) ? name : "";
    // Raw bytes carry no address, so only the first run is written and its address goes into the
    // argument: 0x2004 and P.BIN give "2004:P.BIN".
    if (format == ImageFormat::Bin) {
        TempDir::write(name, runs.front().bytes);
        char first[8];
        std::snprintf(first, sizeof first, "%X:", runs.front().first);
        return first + name;
    }
    TempDir::write(name, apl_text(runs));
    return name;
}

bool needs_srec_cat(const std::string& name)
{
    const ImageFormat f = image_format(name);
    return f == ImageFormat::IntelHex || f == ImageFormat::SRecord;
}

// Load is a plain fixture, so the parameter interface is added beside it to provide GetParam.
class LoadEachFormat : public Load, public testing::WithParamInterface<const char*> {};

TEST_P(LoadEachFormat, ThenVerify)
{
    const std::string name = GetParam();
    if (needs_srec_cat(name))
        SKIP_WITHOUT_SREC_CAT();
    // A binary image holds one contiguous run; the other formats also cover the gap between 0x2034
    // and 0x3000.
    const std::vector<ByteRun> runs = image_format(name) == ImageFormat::Bin ? std::vector{kRuns[0]} : kRuns;
    const std::string arg = make_image(name, runs);
    ASSERT_FALSE(arg.empty());
    ASSERT_EQ(run({"--load=" + arg, "--verify=" + arg}), EXIT_DONE) << sim->err.text();
    expect_memory(runs);
    // Typed as the APL text of exactly those bytes.
    EXPECT_PRED2(contains, sim->device().typed(), ("2004\r: 4C 71 96 BB\r: E0 05 2A 4F 74 99 BE E3\r"));
    // The count is left out of the match because it differs: 48 bytes for the binary image, 52 for
    // the others.
    EXPECT_PRED2(contains, sim->out.text(), (" bytes verified, all equal.\n"));
    EXPECT_EQ(sim->err.text(), "");
}

// Uploaded again into a file of the same format, read back by srec_cat for
// Intel HEX and S-records.
TEST_P(LoadEachFormat, ThenUpload)
{
    const std::string name = GetParam();
    if (needs_srec_cat(name))
        SKIP_WITHOUT_SREC_CAT();
    const std::vector<ByteRun> runs{kRuns[0]};
    const std::string arg = make_image(name, runs);
    // Keeps the extension, since the name decides the format: P.S19 is saved as OUT.S19. The name
    // must contain a dot, or substr throws.
    const std::string saved = "OUT" + name.substr(name.find('.'));
    // The end address is inclusive: 0x2004 + 0x30 - 1 = 0x2033.
    ASSERT_EQ(run({"--load=" + arg, "--upload=2004:2033:" + saved}), EXIT_DONE) << sim->err.text();
    const ImageFormat format = image_format(saved);
    if (needs_srec_cat(saved)) {
        const std::optional<ByteMap> back = srec_cat_read(saved, format == ImageFormat::IntelHex);
        ASSERT_TRUE(back) << TempDir::read(saved);
        // Comparing address-to-byte maps leaves out how the records were split, which may differ
        // between the two writers.
        ByteMap want;
        for (std::size_t i = 0; i < runs[0].bytes.size(); ++i)
            want[runs[0].first + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(runs[0].bytes[i]);
        EXPECT_EQ(*back, want);
    } else {
        EXPECT_EQ(TempDir::read(saved), format == ImageFormat::Bin ? runs[0].bytes : apl_text(runs));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadEachFormat, testing::Values("P.hex", "P.S19", "P.APL", "P.BIN"));

// Crossing 0x1000 starts a new data line but needs no new address, because the bytes are still
// contiguous. The jump to 0x2000 does need one.
TEST_F(Load, TheTextOfTwoRuns)
{
    auto image = std::make_unique<Image>();
    // The first element names std::pair so that the element type can be deduced; the other braces
    // convert to it.
    for (const auto& [address, byte] : {std::pair{0x0FFE, 1}, {0x0FFF, 2}, {0x1000, 3}, {0x2000, 4}}) {
        image->bytes[address] = static_cast<std::uint8_t>(byte);
        image->covered[address] = true;
    }
    EXPECT_EQ(load_text(*image), "0FFE\n: 01 02\n: 03\n2000\n: 04\n");
}

// The first record is valid, yet nothing may be typed: the whole file has to be checked before the
// device is touched. In the second, 02+20+02+00+41+42 = A7, whose two's complement is 59.
TEST_F(Load, ABadRecordTypesNothing)
{
    TempDir::write("P.hex", ":0220000041425B\n:0220020041425A\n:00000001FF\n");
    EXPECT_EQ(run({"--load=P.hex"}), EXIT_USAGE);
    EXPECT_EQ(sim->err.text(), "*** P.hex:2: bad checksum 5A, the record's bytes give 59\n");
    EXPECT_EQ(sim->device().typed(), "");
}

TEST_F(Load, AMissingFile)
{
    EXPECT_EQ(run({"--load=NONE.s19"}), EXIT_FILE);
    EXPECT_EQ(sim->err.text(), "*** Cannot read NONE.s19: No such file or directory\n");
}

// The variables are set before the run, and their values, not the text $1 and $2, must end up in
// memory.
TEST_F(Load, DollarReferencesOfAnAplImageAreExpanded)
{
    TempDir::write("P.APL", "2000\n: $1 $2\n");
    sim->s.feed.user_vars[1] = 0x3C;
    sim->s.feed.user_vars[2] = 0xA5;
    ASSERT_EQ(run({"--load=P.APL"}), EXIT_DONE);
    EXPECT_EQ(sim->device().peek(0x2000), 0x3C);
    EXPECT_EQ(sim->device().peek(0x2001), 0xA5);
}

}  // namespace

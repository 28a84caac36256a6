// SPDX-License-Identifier: GPL-2.0-or-later
// One feed, three users: what --send types, what the simulated device
// stores and what verify reads back agree.
//
// Input: byte 0 the file's kind (mod 4: TUR, APL, BAS, TXT as one of no
// kind of its own), bytes 1-16 the user variables; the rest is the file.
//
// The file is sent with the --send action into the simulated device (its
// kind's rules, the TUR markers and fast mode, the byte 0, the carriage
// return after an unfinished last line), then read as verify reads it: the
// same feed, the same monitor grammar, over-long lines included. Whenever
// verify takes it as an image, the send reported success and the device
// holds exactly the image's bytes at the addresses it covers and the
// memory's first pattern everywhere else. A send that reported the file was
// not typed as written (status 2) is never an image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/actions.h"
#include "cli/batch_input.h"
#include "files/image_reader.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kHeader = 17;
constexpr const char* kNames[] = {"F.TUR", "F.APL", "F.BAS", "F.TXT"};

void write_file(const char* name, const std::string& text)
{
    std::FILE* f = std::fopen(name, "wb");
    fuzz::check(f != nullptr, "cannot write the file");
    fuzz::check(std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0,
                "cannot write the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    const char* name = kNames[data[0] % 4];
    std::array<std::uint8_t, 16> vars{};
    std::memcpy(vars.data(), data + 1, vars.size());
    const std::string text(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    write_file(name, text);

    auto sim = fuzz::make_sim();
    sim->ready();
    sim->s.quiet = true;
    sim->device().recording = false;
    sim->s.feed.user_vars = vars;
    BatchInput keys;
    ActionRun run{sim->s, keys, false};
    Action send;
    send.kind = ActionKind::Send;
    send.file = name;
    const int status = run_action(run, send);
    fuzz::check(status == EXIT_DONE || status == EXIT_USAGE, "the send ended otherwise than done or not as written");

    auto image = std::make_unique<Image>();
    fuzz::MemStream err;
    const ImageRead read = read_image(name, std::nullopt, vars, *image, err.file());
    fuzz::check(read != ImageRead::CannotRead, "the file could not be read back");
    if (read != ImageRead::Ok) {
        fuzz::check(!err.text().empty(), "a refusal without a message");
        return 0;
    }
    fuzz::check(status == EXIT_DONE, "verify takes a file the send did not type as written");
    fuzz::check_device_holds(*image, sim->device(), "model");
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: a Session on the simulated device with a
// small dly and a clock paced to it (so a character costs a few hundred
// accesses, not the thousands of a calibrated port), captured output, a
// scratch folder as the current directory, and a stop that libFuzzer
// reports as a finding when a property does not hold.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/image_reader.h"
#include "link/wire.h"
#include "platform/linux_dir_search.h"
#include "platform/register_lines.h"
#include "platform/sim/paced_clock.h"
#include "platform/sim/scripted_console.h"
#include "platform/sim/sim_port.h"
#include "terminal/session.h"

namespace fuzz {

// Divides 1,000,000 (exact waits) and stays above the fewest accesses a hold
// makes (a fast-mode strobe), so normal and fast characters can be told
// apart.
constexpr std::int32_t kDly = 20;
constexpr std::int64_t kNsPerAccess = 1'000'000 / kDly;  // on the paced clock

// A broken property: say which and abort, which libFuzzer records with the input.
[[noreturn]] inline void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "\n*** property broken: %s\n%s\n", what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok)
        broken(what);
}

// The same, with details made only when the property is broken.
template <typename Detail>
void check(bool ok, const char* what, Detail&& detail)
{
    if (!ok)
        broken(what, detail());
}

// The device's memory is the image where it covers it and the device's own
// start-up contents elsewhere; `source` names what the image stands for.
inline void check_device_holds(const Image& image, const SimDevice& device, const std::string& source)
{
    for (std::size_t a = 0; a < kAddressSpace; ++a) {
        const auto address = static_cast<std::uint16_t>(a);
        const auto first = static_cast<std::uint8_t>((a >> 8) ^ (a & 0xFF));
        const std::uint8_t want = image.covered[a] ? image.bytes[a] : first;
        if (device.peek(address) == want)
            continue;
        char text[80];
        std::snprintf(text, sizeof text, "%.4zX: device %.2X, %s %.2X (%s)", a, device.peek(address), source.c_str(),
                      want, image.covered[a] ? "covered" : "not covered");
        broken(("the device holds what the " + source + " says").c_str(), text);
    }
}

// An output stream kept in memory.
class MemStream {
public:
    MemStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemStream()
    {
        std::fclose(file_);
        std::free(data_);
    }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;

    std::FILE* file() { return file_; }
    std::string text()
    {
        std::fflush(file_);
        return {data_, size_};
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

struct FuzzSim {
    SimPort port;
    PacedClock<SimPort> clock{port, kDly};
    RegisterLines lines{port, clock};
    ScriptedConsole keys;
    MemStream out;
    MemStream err;
    LinuxDirSearch dir;
    Session s{
        .port = {&lines, clock},
        .con = {out.file(), err.file(), keys, keys},
        .dir = dir,
    };

    SimDevice& device() { return port.device(); }

    // As start-up leaves it, with the small dly.
    void ready()
    {
        s.port.name = "0x0378";
        s.port.dly = kDly;
        lines.set_pace(kDly);
        lines.set_control(CTRL_IDLE);
    }
};

inline std::unique_ptr<FuzzSim> make_sim() { return std::make_unique<FuzzSim>(); }

// Makes a fresh folder under /tmp (lpterm-fuzz-XXXXXX) the current
// directory for the rest of the run and removes it when the process exits;
// a run that is killed or stops at a finding leaves it. Returns its path.
std::string enter_scratch_folder();

}  // namespace fuzz

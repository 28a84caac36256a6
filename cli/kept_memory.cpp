// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/kept_memory.h"

#include <cerrno>

#include "cli/actions.h"
#include "files/read_open.h"
#include "files/replace_file.h"
#include "platform/child_run.h"
#include "platform/shown_text.h"

namespace {
// FILE's bytes in `memory`; false after the message that says why not,
// with the exit status in `status`.
bool read_memory(const std::string& file, std::span<std::uint8_t> memory, int& status)
{
    std::uint64_t size = 0;
    const Result<std::FILE*> f = open_regular_for_read(file, size);
    if (!f.ok() && f.error.code() == ENOENT)
        return true;  // a new file: the starting pattern
    status = EXIT_FILE;
    if (!f.ok()) {
        std::fprintf(stderr, "*** '%s' can't be opened for read: %s.\n", shown_on(stderr, file).c_str(),
                     f.error.text().c_str());
        return false;
    }
    if (size != 0 && size != memory.size()) {
        std::fclose(f.value);
        std::fprintf(stderr,
                     "*** '%s' is not the simulated device's memory: it holds %llu bytes, not %zu (name a new "
                     "file, or one that --memory saved).\n",
                     shown_on(stderr, file).c_str(), static_cast<unsigned long long>(size), memory.size());
        status = EXIT_USAGE;
        return false;
    }
    const bool whole = size == 0 || std::fread(memory.data(), 1, memory.size(), f.value) == memory.size();
    std::fclose(f.value);
    if (!whole)
        std::fprintf(stderr, "*** Error reading '%s'.\n", shown_on(stderr, file).c_str());
    return whole;
}

bool save_memory(const std::string& file, std::span<const std::uint8_t> memory, Replacement& save)
{
    const bool written = std::fwrite(memory.data(), 1, memory.size(), save.file) == memory.size();
    const Error e = written ? commit_replacement(save) : Error(EIO);
    if (!written)
        abandon_replacement(save);
    if (e.ok())
        return true;
    std::fprintf(stderr, "*** The simulated device's memory was not saved in '%s': %s.\n",
                 shown_on(stderr, file).c_str(), e.text().c_str());
    return false;
}
}  // namespace

int run_keeping_memory(const std::string& file, std::span<std::uint8_t> memory, const std::function<int()>& run)
{
    int status = EXIT_DONE;
    if (!read_memory(file, memory, status))
        return status;
    Replacement save;
    if (const Error e = open_replacement(file, save); e.failed()) {
        std::fprintf(stderr, "*** '%s' can't be opened for write: %s.\n", shown_on(stderr, file).c_str(),
                     e.text().c_str());
        return EXIT_FILE;
    }
    const Result<int> ended = run_in_child(run);
    if (!ended.ok()) {
        abandon_replacement(save);
        std::fprintf(stderr, "*** Cannot start the simulated device: %s.\n", ended.error.text().c_str());
        return EXIT_PORT;
    }
    const bool saved = save_memory(file, memory, save);
    status = end_as_child_ended(ended.value);
    return status == EXIT_DONE && !saved ? EXIT_FILE : status;
}

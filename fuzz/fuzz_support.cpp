// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>

namespace fuzz {

namespace {
std::string scratch;

void remove_scratch()
{
    std::error_code ignored;
    if (!scratch.empty())
        std::filesystem::remove_all(scratch, ignored);
}
}  // namespace

std::string enter_scratch_folder()
{
    // mkdtemp writes the name it picks over the X's, so this must be a writable array.
    char templ[] = "/tmp/lpterm-fuzz-XXXXXX";
    if (mkdtemp(templ) == nullptr || chdir(templ) != 0)
        broken("cannot make a scratch folder");
    scratch = templ;
    // Registered after `scratch` is constructed, so at exit it runs before that string is
    // destroyed.
    std::atexit(remove_scratch);
    return scratch;
}

}  // namespace fuzz

// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/usage.h"

#include <string>
#include <string_view>

#include "cli/options.h"
#include "platform/word_list.h"

#ifndef LPTERM_VERSION
#define LPTERM_VERSION "unknown"
#endif

void print_usage(std::FILE* out, const char* program)
{
    // The simulated device answers at one port of its own: the kernel's
    // ports and their probing have nothing to do with it.
    const bool simulated = std::string_view(program) == "lpterm-sim";
    std::fprintf(out,
                 "Usage: %s [PORT]\n"
                 "       %s [OPTION]... [PORT]\n"
                 "%s",
                 program, program,
                 simulated ? "Run lpterm on a simulated device, with no hardware and no privileges.\n"
                             "PORT is 378, 278 or 3BC (hex), where the simulated device answers;\n"
                             "without it, 378. Its memory starts afresh every run, unless --memory\n"
                             "keeps it in a file.\n"
                           : "Make this PC the keyboard and file store of the device on its printer port.\n"
                             "PORT is 378, 278, 3BC or another port the kernel lists (hex; see --list).\n"
                             "Without it those three are probed first, then the kernel's other ports,\n"
                             "then a USB bridge (an FT232H or FT2232H; --device=ftdi names one).\n");
    std::fputs("With actions the program starts up, does them in the order given and ends\n"
               "without reading keys.\n",
               out);
    for (const OptionGroup group : {OptionGroup::Action, OptionGroup::Other}) {
        std::fputs(group == OptionGroup::Action ? "\nActions:\n" : "\nOptions:\n", out);
        for (const OptionSpec& o : kOptions) {
            const char* help = simulated && o.sim_help != nullptr ? o.sim_help : o.help;
            if (o.group != group || help == nullptr || *help == 0)
                continue;
            std::string left = o.short_name != 0 ? std::string("  -") + o.short_name + ", --" : "      --";
            left += o.long_name;
            if (o.value_name != nullptr)
                left += std::string("=") + o.value_name;
            if (left.size() > 26)
                std::fprintf(out, "%s\n%-28s%s\n", left.c_str(), "", help);
            else
                std::fprintf(out, "%-28s%s\n", left.c_str(), help);
        }
    }
    std::fputs("\nExit status: 0 all actions done; 1 the port could not be chosen or reached, or\n"
               "was lost; 2 a usage error, a load or verify FILE that is not an image, or a\n"
               "sent FILE that did not reach the device as written; 3 an upload failed, or\n"
               "verify found a byte that differs; 4 a file could not be opened, read or\n"
               "saved.\n"
               "Image formats by extension: .hex .ihx .ihex Intel HEX, .srec .s19 .s28 .s37\n"
               ".mot S-records (any case), .APL/.apl APL text, .BIN/.bin raw bytes.\n",
               out);
}

void print_version(std::FILE* out, const char* program, const std::vector<std::string>& backends)
{
    std::fprintf(out,
                 "%s %s\n"
                 "License GPLv2+: GNU GPL version 2 or later <https://gnu.org/licenses/gpl.html>.\n"
                 "This is free software: you are free to change and redistribute it.\n"
                 "There is NO WARRANTY, to the extent permitted by law.\n",
                 program, LPTERM_VERSION);
    std::fprintf(out, "Port backends: %s.\n", joined(backends, ", ").c_str());
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "link/port_choice.h"

#include <cerrno>

#include "platform/shown_text.h"

Result<ChosenPort> select_port(PortTable& table, int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    if (argc == 2) {
        const Result<PortPlace> place = table.argument_place(argv[1]);
        if (!place.ok()) {
            std::string message =
                "*** Stubbornly refusing bogus argument '" + shown_on(out, argv[1]) + "' as a lpt address.";
            if (!place.error.reason().empty())
                message += "\n" + place.error.reason();
            return Error(EINVAL, message);
        }
        Result<ChosenPort> chosen = table.reach(place.value);
        if (!chosen.ok())
            return Error(chosen.error.code(), "*** Cannot reach the printer port at " + place.value.name + ": " +
                                                  shown_on(out, chosen.error.text()));
        return chosen;
    }
    Result<ChosenPort> chosen = table.find_port();
    if (!chosen.ok()) {
        if (err != nullptr) {
            std::fflush(out);
            table.explain_probe(err);
        }
        return Error(ENODEV, "Printer port not found.");
    }
    return chosen;
}

Result<ChosenPort> select_device(PortTable& table, const std::string& device, std::FILE* out)
{
    Result<ChosenPort> chosen = table.open_device(device);
    if (!chosen.ok())
        return Error(chosen.error.code(), "*** Cannot use the printer port: " + shown_on(out, chosen.error.text()));
    return chosen;
}

Error use_port(Port& port, PortTable& table, ChosenPort chosen, std::FILE* out)
{
    port.chosen = std::move(chosen.lines);
    port.lines = port.chosen.get();
    port.name = chosen.name;
    if (const Error e = table.use(*port.lines, chosen.notes); e.failed())
        return Error(e.code(), "*** Cannot reach the printer port at " + port.name + ": " + shown_on(out, e.text()));
    if (Error lost = port_lost(port, out); lost.failed())
        return lost;
    std::fprintf(out, "Using printer port at %s\n", port.name.c_str());
    return {};
}

Error port_lost(const Port& port, std::FILE* out)
{
    const Error e = port.lines != nullptr ? port.lines->failure() : Error();
    if (e.ok())
        return {};
    return Error(e.code(), "*** Lost the printer port at " + port.name + ": " + shown_on(out, e.text()));
}

void report_fatal(std::FILE* out, const Error& e) { std::fprintf(out, "%s\nProgram terminated.\n", e.text().c_str()); }

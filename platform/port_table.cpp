// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/port_table.h"

#include <algorithm>
#include <cerrno>

#include "platform/shown_text.h"
#include "platform/word_list.h"

namespace {
constexpr char kNoAnswer[] = "the data register does not read back what is written";

// The lines read back what the PC drives, both patterns.
bool probe_port(PortLines& lines)
{
    lines.drive_data(0x55);
    const bool first = lines.read_data() == 0x55;
    lines.drive_data(0xAA);
    const bool second = lines.read_data() == 0xAA;
    return first && second;
}

// The port a row reached at `place`, named as the row names it or by the place.
ChosenPort chosen_at(Reached reached, const PortPlace& place)
{
    return ChosenPort{std::move(reached.lines), reached.name.empty() ? place.name : reached.name,
                      std::move(reached.notes)};
}

bool offers(PortBackend& row, const PortPlace& place)
{
    const std::vector<PortPlace> places = row.places();
    return std::find(places.begin(), places.end(), place) != places.end();
}
}  // namespace

Result<PortPlace> PortTable::argument_place(const char* text)
{
    for (PortBackend* row : rows_)
        if (std::optional<PortPlace> place = row->argument_place(text))
            return *place;
    std::string hint;
    for (PortBackend* row : rows_)
        if (hint.empty())
            hint = row->refusal_hint(text);
    return Error(EINVAL, hint);
}

std::vector<PortPlace> PortTable::probe_order()
{
    std::vector<PortPlace> order;
    for (PortBackend* row : rows_)
        for (const PortPlace& place : row->places())
            if (std::find(order.begin(), order.end(), place) == order.end())
                order.push_back(place);
    return order;
}

// The rows that offer `place`, in order, until one reaches the port; when
// probing, that one must answer.
Result<ChosenPort> PortTable::reach_at(const PortPlace& place, bool probing)
{
    Attempt attempt{place, {}};
    std::vector<Tried> earlier;
    Error last(ENODEV, "no backend reaches it");
    for (PortBackend* row : rows_) {
        if (!offers(*row, place))
            continue;
        const std::string name(row->name());
        Result<Reached> r = row->reach(place, earlier);
        if (!r.ok()) {
            attempt.lines.push_back(name + ": " + r.error.text());
            earlier.push_back(Tried{name, r.error});
            last = r.error;
            continue;
        }
        PortLines& lines = *r.value.lines;
        if (probing && !probe_port(lines)) {
            const Error failed = lines.failure();
            const std::string why = failed.failed()         ? failed.text()
                                    : r.value.label.empty() ? std::string("reached, but ") + kNoAnswer
                                                            : r.value.label + " reached, but " + kNoAnswer;
            attempt.lines.push_back(name + ": ");
            attempt.lines.back() += why;
            attempts_.push_back(attempt);
            return Error(ENODEV, why);
        }
        return chosen_at(std::move(r.value), place);
    }
    attempts_.push_back(attempt);
    if (!probing && !attempt.lines.empty())
        return Error(last.code(), joined(attempt.lines, "; "));
    return last;
}

Result<ChosenPort> PortTable::reach(const PortPlace& place) { return reach_at(place, false); }

Result<ChosenPort> PortTable::find_port()
{
    for (const PortPlace& place : probe_order()) {
        Result<ChosenPort> chosen = reach_at(place, true);
        if (chosen.ok())
            return chosen;
    }
    return Error(ENODEV, "no port answered");
}

Result<ChosenPort> PortTable::open_device(const std::string& device)
{
    for (PortBackend* row : rows_) {
        if (!row->takes_device(device))
            continue;
        PortPlace place;
        Result<Reached> r = row->open_device(device, place);
        if (!r.ok())
            return r.error;
        return chosen_at(std::move(r.value), place);
    }
    return Error(ENODEV, device + ": no backend takes such a device");
}

Error PortTable::use(PortLines& lines, const std::vector<std::string>& notes)
{
    if (Error e = lines.failure(); e.failed())
        return e;
    if (Error e = give_up_(); e.failed())
        return e;
    for (const std::string& note : notes)
        std::fprintf(notes_, "%s\n", shown_on(notes_, note).c_str());
    return {};
}

void PortTable::explain_probe(std::FILE* err) const
{
    // Consecutive places that failed alike are told once.
    for (std::size_t i = 0; i < attempts_.size();) {
        const std::vector<std::string>& lines = attempts_[i].lines;
        std::vector<std::string> names{attempts_[i].place.name};
        std::size_t j = i + 1;
        for (; j < attempts_.size() && attempts_[j].lines == lines; ++j)
            names.push_back(attempts_[j].place.name);
        std::fprintf(err, "Tried the printer port%s at %s:\n", names.size() > 1 ? "s" : "", word_list(names).c_str());
        for (const std::string& line : lines)
            std::fprintf(err, "  %s\n", shown_on(err, line).c_str());
        i = j;
    }
}

Result<std::vector<PortListing>> PortTable::listing()
{
    std::vector<PortListing> ports;
    for (PortBackend* row : rows_) {
        for (PortListing& entry : row->listing()) {
            auto same = std::find_if(ports.begin(), ports.end(), [&](const PortListing& p) {
                return !entry.place.empty() && p.place == entry.place;
            });
            if (same == ports.end())
                ports.push_back(std::move(entry));
            else
                same->usable = same->usable || entry.usable;
        }
    }
    if (ports.empty()) {
        std::vector<std::string> why;
        for (PortBackend* row : rows_)
            if (std::string w = row->none_listed(); !w.empty())
                why.push_back(w);
        return Error(ENODEV, joined(why, "; "));
    }
    // Plain lpterm probes in this order and takes the first port that
    // answers: of those it can have, the first.
    for (const PortPlace& place : probe_order()) {
        auto p = std::find_if(ports.begin(), ports.end(),
                              [&](const PortListing& l) { return l.place == place.name && l.usable; });
        if (p != ports.end()) {
            p->chosen = true;
            break;
        }
    }
    return ports;
}

std::vector<std::string> PortTable::backend_names() const
{
    std::vector<std::string> names;
    for (const PortBackend* row : rows_)
        names.emplace_back(row->name());
    return names;
}

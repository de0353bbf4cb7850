// What a verb of slotctl is: its name and help, and how it reads its own
// arguments and options. Each verb is defined in the file of its code; the
// list in verbs.h gathers them.
#pragma once

#include "report.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace slotctl {

// What carries a verb out once the command line is read: it checks each
// number against its range first (a UsageError names a wrong one), then
// runs the verb (a DeviceError tells what failed) and returns its status.
using Run = std::function<int(const Report &report)>;

struct Verb {
    const char *name;
    const char *summary; // its line among the verbs in slotctl's help
    const char *help;    // its help's text after the options
    // Adds the verb's arguments and options to its subcommand; returns what
    // runs it, holding what the command line gave them.
    Run (*define)(CLI::App &verb);
};

// Adds the required argument SLOT, described as `range`, read into `text`.
void add_slot(CLI::App &verb, std::string &text, const char *range);

// SLOT as a number in first..last; -1 for an empty word, which no slot
// device answers to.
int slot_number(const std::string &text, int first, int last);

// A number argument in min..max; a wrong one is a UsageError naming it.
uint64_t number(const std::string &name, const std::string &text, uint64_t min, uint64_t max);

// An argument that is "on" or "off"; anything else is a UsageError.
bool on_off(const std::string &name, const std::string &text);

} // namespace slotctl

// slotctl's command line: the verbs, their options and arguments, help and
// version, and the one-line complaint about a wrong command line.
#pragma once

#include "verb.h"

#include <string>

namespace slotctl {

// The verb the command line names, and what carries it out.
struct CommandLine {
    std::string verb; // info, list, get, set, dump, do, di, ai, enc, led, watch
    bool json = false;
    Run run;
};

// Reads argv into `cl`. Returns -1 when `cl` holds a verb to carry out, else
// the status to end with: 0 after printing help or the version on standard
// output, 2 after a wrong command line (see command_line_error).
int parse_command_line(int argc, const char *const *argv, CommandLine &cl);

// Prints "slotctl: [VERB: ]WHAT; try 'slotctl [VERB ]--help'" as one line on
// standard error; returns 2, the status of a wrong command line.
int command_line_error(const std::string &verb, const std::string &what);

} // namespace slotctl

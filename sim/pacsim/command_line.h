// pacsim's command line: the verbs, their options and arguments, help and
// version, and the one-line complaint about a wrong command line.
#pragma once

#include <string>
#include <vector>

namespace pacsim {

struct CommandLine {
    std::string verb; // run, serve, raise, set, svg or show
    std::string trace;
    std::string socket;
    std::string svg;                  // run: where to draw the first motion module's path
    std::string scenario;             // run, serve
    int slot = -1;                    // raise: 0 to 10
    std::vector<std::string> words;   // set: the setting; svg: SLOT FILE
    std::vector<std::string> command; // run: everything after "--", untouched
};

// Reads argv into `cl`. Returns -1 when `cl` holds a verb to carry out, else
// the status to end with: 0 after printing help or the version on standard
// output, 2 after a wrong command line (see command_line_error).
int parse_command_line(int argc, const char *const *argv, CommandLine &cl);

// The control command a running pacsim takes for the words of `set` that
// parse_command_line accepted: the setting's word first, then SLOT if any,
// then its values.
std::string set_command(const std::vector<std::string> &words);

// Prints "pacsim: WHAT" and the hint "try 'pacsim --help'" on standard error,
// each on one line; returns 2, the status of a wrong command line.
int command_line_error(const std::string &what);

} // namespace pacsim

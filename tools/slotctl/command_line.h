// slotctl's command line: the verbs, their options and arguments, help and
// version, and the one-line complaint about a wrong command line.
#pragma once

#include <cstdint>
#include <string>

namespace slotctl {

enum class AnalogUnit { volts, raw, counts };

// A verb and its arguments, every number checked against its range.
struct Args {
    std::string verb; // info, list, get, set, dump, do, di, ai, enc, led, watch
    bool json = false;
    int slot = -1;

    // get, set, dump
    unsigned reg = 0;
    bool word = false;
    bool range_given = false; // dump: FIRST (and perhaps LAST) given
    unsigned first = 0, last = 0;

    // set, do: the value; do: the width (0: the module's own), the bit
    uint64_t value = 0;
    int width = 0;
    int bit = -1; // -1: the whole port
    bool on = false;

    // ai
    int channel = 0;
    int gain = 0;
    unsigned count = 1;
    AnalogUnit unit = AnalogUnit::volts;

    // enc, watch: --watch, --count N (0: until Ctrl-C), enc --mode
    bool watch = false;
    unsigned events = 0;
    int mode = 0;

    // led: a pattern code, or one LED on or off
    int pattern = -1;
    int led = -1;
};

// Reads argv into `args`. Returns -1 when `args` holds a verb to carry out,
// else the status to end with: 0 after printing help or the version on
// standard output, 2 after a wrong command line (see command_line_error).
int parse_command_line(int argc, const char *const *argv, Args &args);

// Prints "slotctl: [VERB: ]WHAT; try 'slotctl [VERB ]--help'" as one line on
// standard error; returns 2, the status of a wrong command line.
int command_line_error(const std::string &verb, const std::string &what);

// The verbs' highest slot numbers and register numbers.
inline constexpr unsigned last_register = 2047; // a slot's window: 0 to 0x7FF

} // namespace slotctl

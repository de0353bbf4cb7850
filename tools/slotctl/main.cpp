// slotctl: look at and drive the slots of a controller from the command
// line. Parses, runs the verb, and turns what went wrong into one line on
// standard error and the exit status: 1 for a device, 2 for a command line.
#include "command_line.h"
#include "failure.h"

#include <cstdio>
#include <string>

using namespace slotctl;

int main(int argc, char **argv)
{
    CommandLine cl;
    if (const int status = parse_command_line(argc, argv, cl); status >= 0)
        return status;
    const Report report(cl.json);
    try {
        return cl.run(report);
    } catch (const UsageError &e) {
        return command_line_error(cl.verb, e.what);
    } catch (const DeviceError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "slotctl: %s\n", e.what.c_str());
        return 1;
    }
}

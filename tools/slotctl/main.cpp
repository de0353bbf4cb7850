// slotctl: look at and drive the slots of a controller from the command
// line. Parses, runs the verb, and turns what went wrong into one line on
// standard error and the exit status: 1 for a device, 2 for a command line.
#include "command_line.h"
#include "failure.h"
#include "verbs.h"

#include <cstdio>
#include <map>
#include <string>

using namespace slotctl;

int main(int argc, char **argv)
{
    Args args;
    if (const int status = parse_command_line(argc, argv, args); status >= 0)
        return status;

    using Verb = int (*)(const Args &, const Report &);
    static const std::map<std::string, Verb> verbs = {
        {"info", info_verb}, {"list", list_verb}, {"led", led_verb},     {"get", get_verb},
        {"set", set_verb},   {"dump", dump_verb}, {"do", do_verb},       {"di", di_verb},
        {"ai", ai_verb},     {"enc", enc_verb},   {"watch", watch_verb},
    };
    const Report report(args.json);
    try {
        return verbs.at(args.verb)(args, report);
    } catch (const UsageError &e) {
        return command_line_error(args.verb, e.what);
    } catch (const DeviceError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "slotctl: %s\n", e.what.c_str());
        return 1;
    }
}

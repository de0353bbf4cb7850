// slotctl's command line on CLI11, in the shape of pacsim's: one subcommand
// per verb, each with its own help, and every mistake one line on standard
// error with status 2. Each verb adds its own arguments (verbs.h); numbers
// are taken as text and read when the verb runs, so that a wrong one is
// named with its range.
#include "command_line.h"

#include "common/verb_command_line.h"
#include "slotio.h"
#include "verbs.h"

#include <algorithm>
#include <cstdio>

namespace slotctl {
namespace {

constexpr const char *statuses =
    "Exit status: 0 when done; 1 when a device failed (a slot device that\n"
    "cannot be opened, a register request the driver refused, a module\n"
    "that cannot do what the verb asks); 2 for a wrong command line.\n";

constexpr const char *numbers_note =
    "Numbers are decimal or 0x-hex (16, 0x10); nothing negative.\n";

// The words of the command line that CLI11 sees as options of the top
// level, before the verb.
bool is_global_option(const std::string &a)
{
    return a == "--json" || a == "-h" || a == "--help" || a == "--version";
}

// The verb, for the hint of a complaint: the first word that is no option
// of the top level; "" when there is none. A wrong first word or no verb at
// all is a complaint of its own (the status in `status`).
std::string verb_word(const command_line::VerbCommandLine &line, int argc, const char *const *argv,
                      int &status)
{
    status = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (is_global_option(a))
            continue;
        if (a.empty() || a[0] == '-')
            status = command_line_error("", "unknown option: " + a);
        else if (!line.is_verb(a))
            status = command_line_error("", "unknown verb: " + a);
        return a;
    }
    if (std::none_of(argv + 1, argv + argc,
                     [](const char *a) { return std::string(a) != "--json"; }))
        status = command_line_error("", line.missing_verb());
    return "";
}

} // namespace

int command_line_error(const std::string &verb, const std::string &what)
{
    const std::string prefix = verb.empty() ? "" : verb + ": ";
    const std::string hint = verb.empty() ? "slotctl --help" : "slotctl " + verb + " --help";
    std::fprintf(stderr, "slotctl: %s%s; try '%s'\n", prefix.c_str(),
                 command_line::one_line(what).c_str(), hint.c_str());
    return 2;
}

int parse_command_line(int argc, const char *const *argv, CommandLine &cl)
{
    command_line::VerbCommandLine line(
        {"slotctl", "slotctl: look at and drive the slots of a controller",
         "print this help (or the verb's) and exit", std::string("slotctl ") + GetSDKversion(),
         "print slotctl's version (the library's) and exit", 22});
    line.top().add_flag("--json", cl.json, "print one JSON object per line, for scripts");
    line.top().footer(std::string(numbers_note) + statuses);

    std::vector<Run> runs;
    for (const Verb *v : verbs) {
        CLI::App &sub =
            line.add_verb(v->name, v->summary, std::string(v->help) + numbers_note + statuses);
        sub.fallthrough();
        runs.push_back(v->define(sub));
    }
    line.add_help_verb("one of the verbs", false);

    int status = -1;
    const std::string verb = verb_word(line, argc, argv, status);
    if (status >= 0)
        return status;
    status = line.parse(
        argc, argv,
        [&verb](const std::string &what) {
            return command_line_error(verb == "help" ? "" : verb, what);
        },
        [](const std::string &what) { return command_line_error("help", what); });
    if (status >= 0)
        return status;
    cl.verb = line.chosen().get_name();
    for (size_t i = 0; i < std::size(verbs); ++i)
        if (cl.verb == verbs[i]->name)
            cl.run = runs[i];
    return -1;
}

} // namespace slotctl

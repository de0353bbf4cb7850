// pacsim's command line on CLI11: one subcommand per verb, each with its own
// options and help, defined verb by verb in the table below. Everything after
// the first "--" of `run` is the command to start, and is split off before
// CLI11 sees the rest, so that no word of it (a "--help" or a "--trace" meant
// for the command) is taken as pacsim's own.
#include "sim/pacsim/command_line.h"

#include "sim/kinds/module_kind.h"

#include "slotio_version.h"
#include "tools/common/numbers.h"
#include "tools/common/verb_command_line.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace pacsim {
namespace {

// The exit statuses of each verb, in its help and together in pacsim's.
constexpr const char *run_statuses =
    "  run    the command's status, 128+N when signal N ended it, 127 when it\n"
    "         cannot be started; 2 for a wrong command line, an error in the\n"
    "         scenario, or --svg on a scenario without a motion module; 1 when\n"
    "         pacsim itself fails (the trace file cannot be written, say), or\n"
    "         when the command ended with 0 but --svg could not write its file\n";
constexpr const char *serve_statuses =
    "  serve  0 once stopped by Ctrl-C (SIGINT) or SIGTERM; 2 for a wrong\n"
    "         command line or an error in the scenario; 1 when pacsim fails\n"
    "         (the socket is taken by another pacsim or too long, say)\n";
constexpr const char *raise_statuses =
    "  raise  0 when the signal was sent; 1 when no pacsim answers or no\n"
    "         process is registered for the slot; 2 for a wrong command line\n"
    "         or a slot outside 0 to 10\n";
constexpr const char *control_statuses =
    "  set, svg, show\n"
    "         0 when done; 1 when no pacsim answers; 2 for a wrong command line\n"
    "         or a change the running pacsim refused (with its reason)\n";

std::string exit_statuses(const char *lines) { return std::string("Exit status:\n") + lines; }

// A setting of `set`: the word naming it, whether SLOT comes before that
// word, how many values follow it, and its line in the help.
struct Setting {
    std::string name;
    bool after_slot;
    size_t values;
    std::string form;
    std::string help;
};

// Every setting: a register of any device, then what each module kind
// answers, then the board's.
const std::vector<Setting> &settings()
{
    static const std::vector<Setting> all = [] {
        std::vector<Setting> s = {{"register", true, 2, "SLOT register REG VALUE",
                                   "any register of a device (slots 0 to 10)"}};
        for (const ModuleKind *kind : module_kinds())
            for (const SetForm &f : kind->set_forms())
                s.push_back({std::string(f.word), true, f.values, std::string(f.form),
                             std::string(f.help)});
        const std::vector<Setting> board = {
            {"series", false, 1, "series 4000|5000",
             "the controller series (the 5000-PAC marker file)"},
            {"rotary", false, 1, "rotary N", "the rotary switch, 0 to 15"},
            {"dip", false, 1, "dip N", "the DIP switch, 0 to 255"},
            {"battery", false, 1, "battery good|low", "the battery sensor (R3600 and E38 boards)"},
        };
        s.insert(s.end(), board.begin(), board.end());
        return s;
    }();
    return all;
}

std::string set_forms()
{
    std::string text = "Settings:\n";
    for (const Setting &s : settings()) {
        std::string line = "  " + s.form;
        line.resize(std::max(line.size() + 2, size_t(30)), ' ');
        text += line + s.help + "\n";
    }
    return text + "\n";
}

const Setting *find_setting(const std::string &word, bool after_slot)
{
    for (const Setting &s : settings())
        if (word == s.name && s.after_slot == after_slot)
            return &s;
    return nullptr;
}

// What is wrong with the words of `set`, or "" when they are one setting.
std::string set_problem(const std::vector<std::string> &w)
{
    if (w.empty())
        return "set: missing the setting";
    const Setting *s = find_setting(w[0], false);
    if (!s && find_setting(w[0], true))
        return "set: missing SLOT before " + w[0];
    if (!s && w.size() < 2)
        return "set: missing the setting after " + w[0];
    if (!s && !(s = find_setting(w[1], true)))
        return "set: unknown setting: " + w[1];
    const size_t words = (s->after_slot ? 2 : 1) + s->values;
    if (w.size() < words)
        return std::string("set: missing an argument: set ") + s->form;
    if (w.size() > words)
        return "set: unexpected argument " + w[words] + ": set " + s->form;
    return "";
}

// Puts the command of `run` into its usage line, after what CLI11 lists.
class Formatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App *app, std::string name) const override
    {
        std::string usage = CLI::Formatter::make_usage(app, name);
        if (app->get_name() == "run" && !usage.empty() && usage.back() == '\n')
            usage.insert(usage.size() - 1, " -- COMMAND [ARG...]");
        return usage;
    }
};

// What the verbs read, beside `cl`: the words CLI11 fills in before a verb's
// check looks at them.
struct Reading {
    explicit Reading(CommandLine &to) : cl(to) {}
    CommandLine &cl;
    bool has_command = false; // run: the command line has a "--"
    std::string slot, file;   // raise, svg
};

// A verb's look at its words once CLI11 has read them: -1 when they are
// right, else the status to end with, after saying what is wrong.
using Check = std::function<int()>;

void add_socket(CLI::App &verb, CommandLine &cl)
{
    verb.add_option("--socket", cl.socket,
                    "the socket of the running pacsim (default: $PACSIM_SOCKET, "
                    "else /tmp/pacsim-<uid>.sock)")
        ->type_name("PATH");
}

void add_trace(CLI::App &verb, CommandLine &cl)
{
    verb.add_option("--trace", cl.trace, "write one line per request to FILE (- for stderr)")
        ->type_name("FILE");
}

void add_scenario(CLI::App &verb, CommandLine &cl)
{
    verb.add_option("SCENARIO", cl.scenario, "the controller, a TOML file")
        ->type_name("")
        ->required();
}

Check define_run(CLI::App &verb, Reading &r)
{
    add_trace(verb, r.cl);
    verb.add_option("--svg", r.cl.svg, "draw the first motion module's path into FILE at the end")
        ->type_name("FILE");
    add_scenario(verb, r.cl);
    return [&r] {
        if (!r.has_command)
            return command_line_error("run: missing -- COMMAND after SCENARIO");
        if (r.cl.command.empty())
            return command_line_error("run: missing COMMAND after --");
        return -1;
    };
}

Check define_serve(CLI::App &verb, Reading &r)
{
    add_trace(verb, r.cl);
    add_socket(verb, r.cl);
    add_scenario(verb, r.cl);
    return [] { return -1; };
}

Check define_raise(CLI::App &verb, Reading &r)
{
    add_socket(verb, r.cl);
    verb.add_option("SLOT", r.slot, "the slot, 0 to 10")->type_name("")->required();
    return [&r] {
        const command_line::Number slot =
            command_line::parse_number(r.slot, 0, 10, command_line::Digits::decimal);
        if (!slot.ok) {
            std::fprintf(stderr, "pacsim: slot must be 0 to 10: %s\n", r.slot.c_str());
            return 2;
        }
        r.cl.slot = static_cast<int>(slot.value);
        return -1;
    };
}

Check define_set(CLI::App &verb, Reading &r)
{
    add_socket(verb, r.cl);
    verb.add_option("SETTING", r.cl.words, "one of the settings below")->type_name("")->required();
    verb.footer(set_forms() + exit_statuses(control_statuses));
    return [&r] {
        if (const std::string problem = set_problem(r.cl.words); !problem.empty())
            return command_line_error(problem);
        return -1;
    };
}

Check define_svg(CLI::App &verb, Reading &r)
{
    add_socket(verb, r.cl);
    verb.add_option("SLOT", r.slot, "the motion module's slot, 1 to 8")->type_name("")->required();
    verb.add_option("FILE", r.file, "the SVG file to write")->type_name("")->required();
    return [&r] {
        r.cl.words = {r.slot, r.file};
        return r.file.empty() ? command_line_error("svg: FILE is empty") : -1;
    };
}

Check define_show(CLI::App &verb, Reading &r)
{
    add_socket(verb, r.cl);
    return [] { return -1; };
}

struct Verb {
    const char *name;
    const char *summary;
    const char *help;     // its help's text before the exit statuses, or ""
    const char *statuses; // its exit statuses: verbs that share them share the text
    Check (*define)(CLI::App &verb, Reading &r);
};

constexpr Verb verbs[] = {
    {"run", "start the controller of SCENARIO, run COMMAND on it, end with its status",
     "Everything after -- is the command and its arguments, passed on untouched.\n\n", run_statuses,
     define_run},
    {"serve", "keep the controller of SCENARIO running for any programs until Ctrl-C", "",
     serve_statuses, define_serve},
    {"raise", "fire a slot's interrupt line on a running pacsim", "", raise_statuses, define_raise},
    {"set", "change an input, register or switch of a running pacsim", "", control_statuses,
     define_set},
    {"svg", "draw the path a motion module has travelled into an SVG file", "", control_statuses,
     define_svg},
    {"show", "print the modules and the board of a running pacsim", "", control_statuses,
     define_show},
};

// The exit statuses of every verb, each text once.
std::string all_statuses()
{
    std::string lines;
    const char *last = nullptr;
    for (const Verb &v : verbs) {
        if (v.statuses != last)
            lines += v.statuses;
        last = v.statuses;
    }
    return exit_statuses(lines.c_str());
}

// Splits off the command of `run`, whatever follows its first "--"; true
// when there is a "--".
bool split_command(std::vector<const char *> &args, CommandLine &cl)
{
    if (args.size() < 2 || std::string(args[1]) != "run")
        return false;
    const auto dashes = std::find_if(args.begin() + 2, args.end(),
                                     [](const char *a) { return std::string(a) == "--"; });
    if (dashes == args.end())
        return false;
    cl.command.assign(dashes + 1, args.end());
    args.erase(dashes, args.end());
    return true;
}

} // namespace

std::string set_command(const std::vector<std::string> &words)
{
    // The server takes the word first: "count 3 1 100" for "3 count 1 100".
    std::vector<std::string> w = words;
    if (w.size() >= 2 && !find_setting(w[0], false))
        std::swap(w[0], w[1]);
    std::string line;
    for (const std::string &word : w)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

int command_line_error(const std::string &what)
{
    std::fprintf(stderr, "pacsim: %s\ntry 'pacsim --help'\n", command_line::one_line(what).c_str());
    return 2;
}

int parse_command_line(int argc, const char *const *argv, CommandLine &cl)
{
    command_line::VerbCommandLine line(
        {"pacsim", "pacsim: a simulated controller for slotio programs", "print this help and exit",
         std::string("pacsim ") + SLOTIO_VERSION, "print pacsim's version and exit", 18},
        std::make_shared<Formatter>());
    line.top().footer(all_statuses());
    Reading r(cl);
    std::vector<Check> checks;
    std::vector<std::string> names;
    for (const Verb &v : verbs) {
        CLI::App &verb = line.add_verb(v.name, v.summary, v.help + exit_statuses(v.statuses));
        checks.push_back(v.define(verb, r));
        names.push_back(v.name);
    }
    line.add_help_verb(command_line::word_list(names), true);

    std::vector<const char *> args(argv, argv + argc);
    r.has_command = split_command(args, cl);
    if (argc < 2)
        return command_line_error(line.missing_verb());
    const std::string first = argv[1];
    if (!first.starts_with('-') && !line.is_verb(first))
        return command_line_error("unknown verb: " + first);
    if (first.starts_with('-') && first != "-h" && first != "--help" && first != "--version")
        return command_line_error("unknown option: " + first);

    if (const int status =
            line.parse(static_cast<int>(args.size()), args.data(), command_line_error,
                       [](const std::string &what) { return command_line_error("help: " + what); });
        status >= 0)
        return status;
    cl.verb = line.chosen().get_name();
    for (size_t i = 0; i < std::size(verbs); ++i)
        if (cl.verb == verbs[i].name)
            return checks[i]();
    return -1;
}

} // namespace pacsim

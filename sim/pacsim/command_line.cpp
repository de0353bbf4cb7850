// pacsim's command line on CLI11: one subcommand per verb, each with its own
// options and help. Everything after the first "--" of `run` is the command
// to start, and is split off before CLI11 sees the rest, so that no word of it
// (a "--help" or a "--trace" meant for the command) is taken as pacsim's own.
#include "sim/pacsim/command_line.h"

#include "slotio_version.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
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
// word, and how many values follow it.
struct Setting {
    const char *name;
    bool after_slot;
    size_t values;
    const char *form;
};

constexpr Setting settings[] = {
    {"inputs", true, 1, "SLOT inputs VALUE"},
    {"register", true, 2, "SLOT register REG VALUE"},
    {"count", true, 2, "SLOT count AXIS VALUE"},
    {"move", true, 2, "SLOT move AXIS DELTA"},
    {"index", true, 1, "SLOT index BITS"},
    {"voltage", true, 2, "SLOT voltage CHANNEL VOLTS"},
    {"series", false, 1, "series 4000|5000"},
    {"rotary", false, 1, "rotary N"},
    {"dip", false, 1, "dip N"},
    {"battery", false, 1, "battery good|low"},
};

constexpr const char *set_forms =
    "Settings:\n"
    "  SLOT inputs VALUE           the active inputs of a digital module\n"
    "  SLOT register REG VALUE     any register of a device (slots 0 to 10)\n"
    "  SLOT count AXIS VALUE       an encoder's counter AXIS (1 to 3), modulo 65536\n"
    "  SLOT move AXIS DELTA        adds DELTA (negative too) to that counter\n"
    "  SLOT index BITS             an encoder's index inputs (a byte)\n"
    "  SLOT voltage CHANNEL VOLTS  puts VOLTS (-20 to 20) on a 4031's input CHANNEL (0 to 15)\n"
    "  series 4000|5000            the controller series (the 5000-PAC marker file)\n"
    "  rotary N                    the rotary switch, 0 to 15\n"
    "  dip N                       the DIP switch, 0 to 255\n"
    "  battery good|low            the battery sensor (R3600 and E38 boards)\n";

const Setting *find_setting(const std::string &word, bool after_slot)
{
    for (const Setting &s : settings)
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

std::string one_line(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

int command_line_error(const std::string &what)
{
    std::fprintf(stderr, "pacsim: %s\ntry 'pacsim --help'\n", one_line(what).c_str());
    return 2;
}

int parse_command_line(int argc, const char *const *argv, CommandLine &cl)
{
    CLI::App app("pacsim: a simulated controller for slotio programs", "pacsim");
    auto formatter = std::make_shared<Formatter>();
    formatter->label("SUBCOMMAND", "VERB");
    formatter->column_width(18);
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("pacsim ") + SLOTIO_VERSION,
                         "print pacsim's version and exit");
    app.require_subcommand(1);
    app.footer(exit_statuses(
        (std::string(run_statuses) + serve_statuses + raise_statuses + control_statuses).c_str()));

    const auto socket_option = [&cl](CLI::App *verb) {
        verb->add_option("--socket", cl.socket,
                         "the socket of the running pacsim (default: $PACSIM_SOCKET, "
                         "else /tmp/pacsim-<uid>.sock)")
            ->type_name("PATH");
    };
    const auto trace_option = [&cl](CLI::App *verb) {
        verb->add_option("--trace", cl.trace, "write one line per request to FILE (- for stderr)")
            ->type_name("FILE");
    };

    CLI::App *run = app.add_subcommand(
        "run", "start the controller of SCENARIO, run COMMAND on it, end with its status");
    trace_option(run);
    run->add_option("--svg", cl.svg, "draw the first motion module's path into FILE at the end")
        ->type_name("FILE");
    run->add_option("SCENARIO", cl.scenario, "the controller, a TOML file")
        ->type_name("")
        ->required();
    run->footer("Everything after -- is the command and its arguments, passed on untouched.\n\n" +
                exit_statuses(run_statuses));

    CLI::App *serve = app.add_subcommand(
        "serve", "keep the controller of SCENARIO running for any programs until Ctrl-C");
    trace_option(serve);
    socket_option(serve);
    serve->add_option("SCENARIO", cl.scenario, "the controller, a TOML file")
        ->type_name("")
        ->required();
    serve->footer(exit_statuses(serve_statuses));

    CLI::App *raise =
        app.add_subcommand("raise", "fire a slot's interrupt line on a running pacsim");
    socket_option(raise);
    std::string slot, file;
    raise->add_option("SLOT", slot, "the slot, 0 to 10")->type_name("")->required();
    raise->footer(exit_statuses(raise_statuses));

    CLI::App *set =
        app.add_subcommand("set", "change an input, register or switch of a running pacsim");
    socket_option(set);
    set->add_option("SETTING", cl.words, "one of the settings below")->type_name("")->required();
    set->footer(std::string(set_forms) + "\n" + exit_statuses(control_statuses));

    CLI::App *svg =
        app.add_subcommand("svg", "draw the path a motion module has travelled into an SVG file");
    socket_option(svg);
    svg->add_option("SLOT", slot, "the motion module's slot, 1 to 8")->type_name("")->required();
    svg->add_option("FILE", file, "the SVG file to write")->type_name("")->required();
    svg->footer(exit_statuses(control_statuses));

    CLI::App *show =
        app.add_subcommand("show", "print the modules and the board of a running pacsim");
    socket_option(show);
    show->footer(exit_statuses(control_statuses));

    std::string help_verb;
    CLI::App *help = app.add_subcommand("help", "print the help of VERB, or this help");
    help->add_option("VERB", help_verb, "run, serve, raise, set, svg or show")->type_name("");

    const CLI::App *verbs[] = {run, serve, raise, set, svg, show, help};
    const auto find_verb = [&verbs](const std::string &name) -> const CLI::App * {
        for (const CLI::App *v : verbs)
            if (v->get_name() == name)
                return v;
        return nullptr;
    };

    for (CLI::App *v : {run, serve, raise, set, svg, show, help})
        v->group("Verbs");

    // The command of `run` is whatever follows its first "--".
    std::vector<const char *> args(argv, argv + argc);
    bool has_command = false;
    if (argc > 1 && std::string(argv[1]) == "run") {
        const auto dashes = std::find_if(args.begin() + 2, args.end(),
                                         [](const char *a) { return std::string(a) == "--"; });
        if (dashes != args.end()) {
            has_command = true;
            cl.command.assign(dashes + 1, args.end());
            args.erase(dashes, args.end());
        }
    }
    if (argc < 2)
        return command_line_error("missing verb (run, serve, raise, set, svg, show or help)");
    const std::string first = argv[1];
    if (first[0] != '-' && !find_verb(first))
        return command_line_error("unknown verb: " + first);
    if (first[0] == '-' && first != "-h" && first != "--help" && first != "--version")
        return command_line_error("unknown option: " + first);

    try {
        app.parse(static_cast<int>(args.size()), args.data());
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        return command_line_error(e.what());
    }

    CLI::App *verb = app.get_subcommands().front();
    if (verb == help) {
        if (help_verb.empty()) {
            // pacsim's own help, not that of the verb help.
            std::fputs(formatter->make_help(&app, "pacsim", CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return 0;
        }
        const CLI::App *of = find_verb(help_verb);
        if (!of)
            return command_line_error("help: unknown verb: " + help_verb);
        std::fputs(of->help("pacsim").c_str(), stdout);
        return 0;
    }
    cl.verb = verb->get_name();
    if (verb == raise)
        cl.words = {slot};
    if (verb == svg)
        cl.words = {slot, file};
    if (verb == run && !has_command)
        return command_line_error("run: missing -- COMMAND after SCENARIO");
    if (verb == run && cl.command.empty())
        return command_line_error("run: missing COMMAND after --");
    if (verb == set)
        if (const std::string problem = set_problem(cl.words); !problem.empty())
            return command_line_error(problem);
    if (verb == svg && file.empty())
        return command_line_error("svg: FILE is empty");
    return -1;
}

} // namespace pacsim

// slotctl's command line on CLI11, in the shape of pacsim's: one subcommand
// per verb, each with its own help, and every mistake one line on standard
// error with status 2. Numbers are taken as text and read here, so that a
// wrong one is named with its range.
#include "command_line.h"

#include "failure.h"
#include "numbers.h"
#include "slotio.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace slotctl {
namespace {

constexpr const char *statuses =
    "Exit status: 0 when done; 1 when a device failed (a slot device that\n"
    "cannot be opened, a register request the driver refused, a module\n"
    "that cannot do what the verb asks); 2 for a wrong command line.\n";

constexpr const char *numbers_note =
    "Numbers are decimal or 0x-hex (16, 0x10); nothing negative.\n";

struct VerbText {
    const char *name;
    const char *summary;
    const char *footer;
};

constexpr VerbText verb_texts[] = {
    {"info", "the board, slot count, switches, battery, status, serial number",
     "Prints one 'name: value' line each: board (name and platform code), slots,\n"
     "backplane ID, DIP switch, rotary switch, battery (good or low), system status,\n"
     "serial number, library version. A value the board has no path for shows n/a\n"
     "(null with --json). Opens slots 0 and 9; writes nothing.\n"},
    {"list", "one line per module slot: ID byte, model, type",
     "Prints one line per module slot of the backplane (all eight on a board\n"
     "without a slot count register), in fixed columns:\n"
     "  slot 1  0x1f  4057    digital output\n"
     "  slot 3  0x00  -       empty\n"
     "  slot 4  --    -       no device (No such file or directory)\n"
     "'empty' is an ID byte the catalogue has no module for; 'no device' a slot\n"
     "device that cannot be opened: the other slots are still listed and the\n"
     "status stays 0. Opens slot 9, then each module slot in turn; writes nothing.\n"},
    {"get", "read one register of a slot",
     "Prints the register's value in hex: 0x1f (0x1234 with --word). SLOT 0 to 10,\n"
     "REG 0 to 2047 (0 to 2046 with --word). A request the driver refuses is a\n"
     "device failure (status 1).\n"},
    {"set", "write one register of a slot",
     "Writes VALUE (0 to 255, or 0 to 65535 with --word) into REG (0 to 2047,\n"
     "0 to 2046 with --word) of SLOT (0 to 10); prints nothing.\n"},
    {"dump", "a table of a slot's registers, 16 to a row",
     "Prints the registers FIRST to LAST (0 to 2047) as i2cdump does: a header of\n"
     "the column digits, then rows '00: xx xx ...'; XX where the driver refused\n"
     "the read, blank where nothing was read. Without FIRST: the registers the\n"
     "device decodes, as far as its ID byte tells (a module of unknown registers,\n"
     "an empty slot and slots 0, 9 and 10: 0 to 15), so that a dump reads nothing\n"
     "a module would refuse. FIRST alone dumps that one register. With --json:\n"
     "one {\"slot\",\"register\",\"value\"} object per register read.\n"},
    {"do", "write the outputs of a digital output module",
     "do SLOT VALUE writes the whole output port; do SLOT --bit N on|off switches\n"
     "one output and leaves the others. The width is the module's (8, 16 or 32\n"
     "outputs) unless --width says otherwise; VALUE and N must fit it. Then prints\n"
     "the outputs as the module reads them back: 'slot 1 outputs 0x0008'.\n"},
    {"di", "read the inputs of a digital input module",
     "Prints the inputs as ReadDI gives them, in the module's own width and\n"
     "polarity (sinking inputs turned back), in hex and as bits, the highest\n"
     "first: 'slot 2 inputs 0x00f0 (0000 0000 1111 0000)'.\n"},
    {"ai", "convert an input of an analog input module 4031",
     "Prints COUNT conversions of CHANNEL (0 to 15) at the gain code CODE (0 to 4:\n"
     "+-10, +-5, +-2.5, +-1.25 V, and 4: hardware gain 2 at its own scale), one\n"
     "line each: 'slot 1 channel 5 gain 0: 0.7983 V (calibrated)'. --volts (the\n"
     "default) and --counts use the calibration in the module's EEPROM when it\n"
     "holds one (words 0 to 9 the gain word and offset of each gain code, word 10\n"
     "0x4031), else the module's own reading, said as 'uncalibrated'; --raw gives\n"
     "the raw result (-8192 to 8191). This verb writes to the module: the channel\n"
     "and gain selection and the conversion start, which the module needs to\n"
     "convert, and the EEPROM bus lines to read the calibration.\n"},
    {"enc", "the counts and index inputs of an encoder module",
     "Prints the three counts, extended past their 16-bit wrap (the first reading\n"
     "is the signed 16-bit count), and the index inputs:\n"
     "'slot 2 counts 0 4660 -1 index 0x05'. --watch prints a line with a\n"
     "timestamp whenever one of them changes, until Ctrl-C or --count lines.\n"
     "Reading a count writes the axis's control byte (the byte selection), with\n"
     "the counter running and the counting mode MODE (0 to 31, default 0, the\n"
     "module's mode at power-up): the module's control bytes cannot be read back.\n"},
    {"led", "set the front LEDs",
     "led PATTERN sets all three front LEDs from a pattern code (0 to 8: bits 0-2\n"
     "LEDs 0-2, 8 all off, 0 all on); led N on|off switches LED N (0 to 2) alone.\n"
     "A board without that LED path is a device failure (status 1).\n"},
    {"watch", "print a line each time a slot's interrupt fires or its inputs change",
     "Registers for the slot's interrupt (SIGALRM) and polls the inputs of a\n"
     "digital input module; prints a line with a timestamp per event:\n"
     "  2026-12-12T21:30:00.123456 slot 3 interrupt\n"
     "  2026-12-12T21:30:00.250000 slot 3 inputs 0x0f -> 0x1f\n"
     "until Ctrl-C (status 0), or until --count events. With no events it waits\n"
     "for Ctrl-C, whatever --count says.\n"},
};

std::string one_line(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// A number argument in min..max; a wrong one is a UsageError naming it.
uint64_t number(const std::string &name, const std::string &text, uint64_t min, uint64_t max)
{
    const Number n = parse_number(text, min, max);
    if (!n.ok)
        throw UsageError{number_problem(name, text, n)};
    return n.value;
}

bool on_off(const std::string &name, const std::string &text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw UsageError{name + " " + text + " is neither on nor off"};
}

// The words of the command line that CLI11 sees as options of the top
// level, before the verb.
bool is_global_option(const std::string &a)
{
    return a == "--json" || a == "-h" || a == "--help" || a == "--version";
}

} // namespace

int command_line_error(const std::string &verb, const std::string &what)
{
    const std::string prefix = verb.empty() ? "" : verb + ": ";
    const std::string hint = verb.empty() ? "slotctl --help" : "slotctl " + verb + " --help";
    std::fprintf(stderr, "slotctl: %s%s; try '%s'\n", prefix.c_str(), one_line(what).c_str(),
                 hint.c_str());
    return 2;
}

int parse_command_line(int argc, const char *const *argv, Args &args)
{
    CLI::App app("slotctl: look at and drive the slots of a controller", "slotctl");
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->label("SUBCOMMAND", "VERB");
    formatter->column_width(22);
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "print this help (or the verb's) and exit");
    app.set_version_flag("--version", std::string("slotctl ") + GetSDKversion(),
                         "print slotctl's version (the library's) and exit");
    app.add_flag("--json", args.json, "print one JSON object per line, for scripts");
    app.require_subcommand(1);
    app.footer(std::string(numbers_note) + statuses);

    std::map<std::string, CLI::App *> verbs;
    for (const VerbText &v : verb_texts) {
        CLI::App *sub = app.add_subcommand(v.name, v.summary);
        sub->fallthrough();
        sub->group("Verbs");
        sub->footer(std::string(v.footer) + numbers_note + statuses);
        verbs[v.name] = sub;
    }
    std::string slot, reg, value, first, last, width, bit, gain, count, mode, channel;
    bool raw = false, counts = false, volts = false;
    const auto slot_arg = [&slot](CLI::App *verb, const char *range) {
        verb->add_option("SLOT", slot, range)->type_name("")->required();
    };

    slot_arg(verbs["get"], "the slot, 0 to 10");
    verbs["get"]->add_option("REG", reg, "the register")->type_name("")->required();
    verbs["get"]->add_flag("--word", args.word, "a 16-bit register");

    slot_arg(verbs["set"], "the slot, 0 to 10");
    verbs["set"]->add_option("REG", reg, "the register")->type_name("")->required();
    verbs["set"]->add_option("VALUE", value, "the value to write")->type_name("")->required();
    verbs["set"]->add_flag("--word", args.word, "a 16-bit register");

    slot_arg(verbs["dump"], "the slot, 0 to 10");
    CLI::Option *first_opt =
        verbs["dump"]->add_option("FIRST", first, "the first register")->type_name("");
    CLI::Option *last_opt =
        verbs["dump"]->add_option("LAST", last, "the last register")->type_name("");

    slot_arg(verbs["do"], "the module's slot, 1 to 8");
    verbs["do"]
        ->add_option("VALUE", value, "the outputs (without --bit), or on|off (with --bit)")
        ->type_name("")
        ->required();
    verbs["do"]->add_option("--width", width, "8, 16 or 32 outputs")->type_name("W");
    verbs["do"]->add_option("--bit", bit, "switch output N alone")->type_name("N");

    slot_arg(verbs["di"], "the module's slot, 1 to 8");

    slot_arg(verbs["ai"], "the module's slot, 1 to 8");
    verbs["ai"]->add_option("CHANNEL", channel, "the input, 0 to 15")->type_name("")->required();
    verbs["ai"]->add_option("--gain", gain, "the gain code, 0 to 4 (default 0)")->type_name("CODE");
    verbs["ai"]
        ->add_option("--count", count, "conversions, 1 to 32786 (default 1)")
        ->type_name("N");
    CLI::Option *raw_opt = verbs["ai"]->add_flag("--raw", raw, "the raw results");
    CLI::Option *counts_opt = verbs["ai"]->add_flag("--counts", counts, "calibrated 16-bit counts");
    CLI::Option *volts_opt = verbs["ai"]->add_flag("--volts", volts, "volts (the default)");
    raw_opt->excludes(counts_opt)->excludes(volts_opt);
    counts_opt->excludes(volts_opt);

    slot_arg(verbs["enc"], "the module's slot, 1 to 8");
    verbs["enc"]->add_flag("--watch", args.watch, "print a line whenever a count changes");
    verbs["enc"]->add_option("--count", count, "with --watch: end after N lines")->type_name("N");
    verbs["enc"]
        ->add_option("--mode", mode, "the counting mode written with the byte selection, 0 to 31")
        ->type_name("MODE");

    verbs["led"]
        ->add_option("PATTERN", first, "a pattern code 0 to 8, or the LED 0 to 2")
        ->type_name("")
        ->required();
    verbs["led"]->add_option("STATE", last, "on or off (for one LED)")->type_name("");

    slot_arg(verbs["watch"], "the module's slot, 1 to 8");
    verbs["watch"]->add_option("--count", count, "end after N events")->type_name("N");

    std::string help_verb;
    CLI::App *help = app.add_subcommand("help", "print the help of VERB, or this help");
    help->add_option("VERB", help_verb, "one of the verbs")->type_name("");
    help->group("Verbs");

    // The verb, for the hint of a complaint: the first word that is no
    // option of the top level.
    std::string verb;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (is_global_option(a))
            continue;
        if (a.empty() || a[0] == '-')
            return command_line_error("", "unknown option: " + a);
        if (!verbs.count(a) && a != "help")
            return command_line_error("", "unknown verb: " + a);
        verb = a;
        break;
    }
    if (verb.empty() && std::none_of(argv + 1, argv + argc,
                                     [](const char *a) { return std::string(a) != "--json"; }))
        return command_line_error("", "missing verb (info, list, get, set, dump, do, di, ai, enc, "
                                      "led, watch or help)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion &e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError &e) {
        return command_line_error(verb == "help" ? "" : verb, e.what());
    }

    CLI::App *chosen = app.get_subcommands().front();
    if (chosen == help) {
        if (help_verb.empty()) {
            std::fputs(formatter->make_help(&app, "slotctl", CLI::AppFormatMode::Normal).c_str(),
                       stdout);
            return 0;
        }
        if (!verbs.count(help_verb))
            return command_line_error("help", "unknown verb: " + help_verb);
        std::fputs(verbs[help_verb]->help("slotctl").c_str(), stdout);
        return 0;
    }
    args.verb = chosen->get_name();

    try {
        const bool module_verb = args.verb != "get" && args.verb != "set" && args.verb != "dump";
        if (!slot.empty())
            args.slot =
                static_cast<int>(number("SLOT", slot, module_verb ? 1 : 0, module_verb ? 8 : 10));
        const unsigned last_reg = args.word ? last_register - 1 : last_register;
        if (args.verb == "get" || args.verb == "set")
            args.reg = static_cast<unsigned>(number("REG", reg, 0, last_reg));
        if (args.verb == "set")
            args.value = number("VALUE", value, 0, args.word ? 0xffff : 0xff);
        if (args.verb == "dump" && first_opt->count() > 0) {
            args.range_given = true;
            args.first = static_cast<unsigned>(number("FIRST", first, 0, last_register));
            args.last = last_opt->count() > 0
                            ? static_cast<unsigned>(number("LAST", last, args.first, last_register))
                            : args.first;
        }
        if (args.verb == "do") {
            if (!width.empty()) {
                args.width = static_cast<int>(number("--width", width, 8, 32));
                if (args.width != 8 && args.width != 16 && args.width != 32)
                    throw UsageError{"--width " + width + " is not 8, 16 or 32"};
            }
            const uint64_t widest = args.width ? (uint64_t{1} << args.width) - 1 : 0xffffffff;
            if (!bit.empty()) {
                args.bit =
                    static_cast<int>(number("--bit", bit, 0, args.width ? args.width - 1 : 31));
                args.on = on_off("the state", value);
            } else {
                args.value = number("VALUE", value, 0, widest);
            }
        }
        if (args.verb == "ai") {
            args.channel = static_cast<int>(number("CHANNEL", channel, 0, 15));
            if (!gain.empty())
                args.gain = static_cast<int>(number("--gain", gain, 0, 4));
            if (!count.empty())
                args.count = static_cast<unsigned>(number("--count", count, 1, 32786));
            args.unit = raw ? AnalogUnit::raw : counts ? AnalogUnit::counts : AnalogUnit::volts;
        }
        if ((args.verb == "enc" || args.verb == "watch") && !count.empty())
            args.events = static_cast<unsigned>(number("--count", count, 1, 1000000000));
        if (args.verb == "enc" && !mode.empty())
            args.mode = static_cast<int>(number("--mode", mode, 0, 31));
        if (args.verb == "enc" && !count.empty() && !args.watch)
            throw UsageError{"--count needs --watch"};
        if (args.verb == "led") {
            if (last.empty()) {
                args.pattern = static_cast<int>(number("PATTERN", first, 0, 8));
            } else {
                args.led = static_cast<int>(number("LED", first, 0, 2));
                args.on = on_off("the state", last);
            }
        }
    } catch (const UsageError &e) {
        return command_line_error(args.verb, e.what);
    }
    return -1;
}

} // namespace slotctl

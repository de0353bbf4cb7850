// pacsim's command line: help and version on standard output with status 0,
// one line and a hint on standard error with status 2 for a wrong command
// line, and the command of `run` passed on untouched.
#include "support/process.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace slotio_test;

namespace {

// The six verbs that the general help must list, each on a line that begins with two spaces, the
// verb and a space.
const char *const verbs[] = {"run", "serve", "raise", "set", "svg", "show"};

// Takes the words by value and puts PACSIM_BIN in front, so the result is a full argv for
// run_program while the caller's list stays as it was.
std::vector<std::string> pacsim(std::vector<std::string> args)
{
    args.insert(args.begin(), PACSIM_BIN);
    return args;
}

// Whether `text` has a line that begins with `start`.
bool has_line(const std::string &text, const std::string &start)
{
    // getline drops each '\n', so a `start` that holds a newline never matches, and a last line
    // without a newline still counts.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(start))
            return true;
    return false;
}

// Joins SLOTIO_EXAMPLES_DIR and the name with one slash: "geode.toml" gives SLOTIO_EXAMPLES_DIR +
// "/geode.toml". The file's existence is not checked here.
std::string examples(const std::string &name)
{
    return std::string(SLOTIO_EXAMPLES_DIR) + "/" + name;
}

TEST(CommandLine, HelpListsEveryVerbAndTheExitStatuses)
{
    // Every spelling of help must pass the same checks: status 0, nothing on standard error, the
    // usage line and every verb.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
        const Outcome o = run_program(pacsim(args), {no_pacsim_socket()});
        EXPECT_EQ(o.status, 0) << args[0];
        EXPECT_EQ(o.err, "") << args[0];
        EXPECT_TRUE(has_line(o.out, "Usage: pacsim [OPTIONS] VERB")) << o.out;
        for (const char *verb : verbs)
            EXPECT_TRUE(has_line(o.out, std::string("  ") + verb + " ")) << verb << "\n" << o.out;
        // The search starts at the "Exit status:" heading so that the verb lines printed above it
        // cannot satisfy the checks below. set, svg and show share one line there.
        const size_t statuses = o.out.find("\nExit status:\n");
        ASSERT_NE(statuses, std::string::npos) << o.out;
        for (const char *verb : {"  run ", "  serve ", "  raise ", "  set, svg, show"})
            EXPECT_TRUE(has_line(o.out.substr(statuses), verb)) << verb << "\n" << o.out;
    }
}

struct VerbHelp {
    const char *verb;
    // Each entry is a prefix that some line of the verb's help must begin with, so "  --trace
    // FILE" also accepts a longer description after it.
    std::vector<std::string> lists; // lines of its help that begin so
};

TEST(CommandLine, EachVerbsHelpListsItsOptionsAndArguments)
{
    const VerbHelp cases[] = {
        {"run",
         {"Usage: pacsim run [OPTIONS] SCENARIO -- COMMAND [ARG...]", "  --trace FILE",
          "  --svg FILE", "  SCENARIO"}},
        {"serve",
         {"Usage: pacsim serve [OPTIONS] SCENARIO", "  --trace FILE", "  --socket PATH",
          "  SCENARIO"}},
        {"raise", {"Usage: pacsim raise [OPTIONS] SLOT", "  --socket PATH", "  SLOT"}},
        {"set",
         {"Usage: pacsim set [OPTIONS] SETTING", "  --socket PATH", "  SLOT inputs VALUE",
          "  SLOT register REG VALUE", "  SLOT count AXIS VALUE", "  SLOT move AXIS DELTA",
          "  SLOT index BITS", "  SLOT voltage CHANNEL VOLTS", "  series 4000|5000", "  rotary N",
          "  dip N", "  battery good|low"}},
        {"svg", {"Usage: pacsim svg [OPTIONS] SLOT FILE", "  --socket PATH", "  SLOT", "  FILE"}},
        {"show", {"Usage: pacsim show [OPTIONS]", "  --socket PATH"}},
    };
    for (const VerbHelp &c : cases) {
        const Outcome help = run_program(pacsim({"help", c.verb}), {no_pacsim_socket()});
        EXPECT_EQ(help.status, 0) << c.verb;
        EXPECT_EQ(help.err, "") << c.verb;
        for (const std::string &line : c.lists)
            EXPECT_TRUE(has_line(help.out, line)) << line << "\n" << help.out;
        // Another verb's options are not offered.
        if (std::string(c.verb) != "run") {
            // Only --svg is checked. It stands for run's options, and every verb's help but run's
            // must lack it.
            EXPECT_FALSE(has_line(help.out, "  --svg")) << help.out;
        }
        // The verb followed by -h or --help must print byte for byte what "help VERB" printed.
        for (const char *flag : {"--help", "-h"}) {
            const Outcome o = run_program(pacsim({c.verb, flag}), {no_pacsim_socket()});
            EXPECT_EQ(o.status, 0) << c.verb << " " << flag;
            EXPECT_EQ(o.out, help.out) << c.verb << " " << flag;
            EXPECT_EQ(o.err, "");
        }
    }
}

TEST(CommandLine, VersionIsTheProjectsVersion)
{
    const Outcome o = run_program(pacsim({"--version"}));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string("pacsim ") + SLOTIO_PROJECT_VERSION + "\n");
    EXPECT_EQ(o.err, "");
}

struct WrongLine {
    std::vector<std::string> args;
    // Any part of the first line, not just its start: "--frob" is accepted wherever it appears in
    // that line.
    const char *says; // what the first line of standard error holds
};

TEST(CommandLine, AWrongCommandLineGivesOneLineAHintAndStatus2)
{
    const std::string scenario = examples("geode.toml");
    const WrongLine cases[] = {
        {{}, "pacsim: missing verb"},
        {{"frob"}, "pacsim: unknown verb: frob"},
        {{"--frob"}, "--frob"},
        {{"help", "frob"}, "pacsim: help: unknown verb: frob"},
        {{"run"}, "SCENARIO"},
        {{"run", scenario}, "pacsim: run: missing -- COMMAND after SCENARIO"},
        {{"run", scenario, "--"}, "pacsim: run: missing COMMAND after --"},
        {{"run", "--trace"}, "--trace"},
        {{"run", "--colour", scenario, "--", "/bin/true"}, "--colour"},
        // run makes its own socket: a --socket would be ignored, so it is refused.
        {{"run", "--socket", "/tmp/x.sock", scenario, "--", "/bin/true"}, "--socket"},
        {{"run", scenario, "other.toml", "--", "/bin/true"}, "other.toml"},
        {{"serve"}, "SCENARIO"},
        {{"serve", scenario, "other.toml"}, "other.toml"},
        {{"serve", "--svg", "x.svg", scenario}, "--svg"},
        {{"raise"}, "SLOT"},
        {{"raise", "1", "2"}, "2"},
        {{"raise", "--trace", "-", "1"}, "--trace"},
        {{"set"}, "SETTING"},
        {{"set", "3"}, "pacsim: set: missing the setting after 3"},
        {{"set", "3", "colour", "red"}, "pacsim: set: unknown setting: colour"},
        {{"set", "inputs", "5"}, "pacsim: set: missing SLOT before inputs"},
        {{"set", "3", "register", "4"},
         "pacsim: set: missing an argument: set SLOT register REG VALUE"},
        {{"set", "rotary", "3", "4"}, "pacsim: set: unexpected argument 4: set rotary N"},
        {{"set", "3", "inputs", "1", "2"},
         "pacsim: set: unexpected argument 2: set SLOT inputs VALUE"},
        {{"svg", "4"}, "FILE"},
        {{"svg", "4", ""}, "pacsim: svg: FILE is empty"},
        {{"svg", "4", "a.svg", "b.svg"}, "b.svg"},
        {{"show", "extra"}, "extra"},
        {{"show", "--socket"}, "--socket"},
        {{"show", "--", "extra"}, "extra"},
    };
    for (const WrongLine &c : cases) {
        std::string line;
        for (const std::string &a : c.args)
            line += " '" + a + "'";
        const Outcome o = run_program(pacsim(c.args), {no_pacsim_socket()});
        EXPECT_EQ(o.status, 2) << line << "\n" << o.err;
        EXPECT_EQ(o.out, "") << line;
        // Standard error must hold exactly two lines. The first begins with "pacsim: " and
        // contains `says`, and the second is exactly the hint, so any further output fails the
        // test.
        const size_t first_end = o.err.find('\n');
        ASSERT_NE(first_end, std::string::npos) << line;
        const std::string first = o.err.substr(0, first_end);
        EXPECT_TRUE(first.starts_with("pacsim: ")) << line << "\n" << o.err;
        EXPECT_NE(first.find(c.says), std::string::npos) << line << "\n" << o.err;
        EXPECT_EQ(o.err.substr(first_end + 1), "try 'pacsim --help'\n") << line << "\n" << o.err;
    }
}

// The slot of raise is a decimal number from 0 to 10, checked before pacsim
// asks the running one; an empty word is no slot 0.
TEST(CommandLine, RaiseTakesADecimalSlotFrom0To10)
{
    // Leading space, plus sign, hex, trailing letters and a number too big for a long are all
    // refused. The message echoes the word exactly as given.
    for (const char *wrong : {"", " 5", "+5", "-1", "11", "0x5", "5x", "99999999999999999999"}) {
        const Outcome o = run_program(pacsim({"raise", wrong}), {no_pacsim_socket()});
        EXPECT_EQ(o.status, 2) << "'" << wrong << "'";
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, std::string("pacsim: slot must be 0 to 10: ") + wrong + "\n");
    }
    // "010" counts as decimal 10, not octal 8. Status 1 together with "no pacsim serving" shows
    // that the slot passed the check and that the failure came only later, when the running pacsim
    // was asked.
    for (const char *right : {"0", "010", "10"}) {
        const Outcome o = run_program(pacsim({"raise", right}), {no_pacsim_socket()});
        EXPECT_EQ(o.status, 1) << right << "\n" << o.err;
        EXPECT_TRUE(o.err.starts_with("pacsim: no pacsim serving on ")) << o.err;
    }
}

TEST(CommandLine, RunPassesEverythingAfterTheDashesToTheCommand)
{
    // Words that pacsim itself would take, a second "--" among them.
    const Outcome o = run_program(
        pacsim({"run", "--trace", "/dev/null", examples("geode.toml"), "--", "/bin/sh", "-c",
                "printf '%s\\n' \"$@\"", "sh", "--help", "--trace", "-", "--", "--version", "-h"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "--help\n--trace\n-\n--\n--version\n-h\n");
    EXPECT_EQ(o.err, "");
}

TEST(CommandLine, OptionsMayFollowTheScenario)
{
    const Outcome o = run_program(
        pacsim({"run", examples("geode.toml"), "--trace", "-", "--", "/bin/sh", "-c", "exit 4"}));
    // Status 4 can only be the command's own exit code, which shows that --trace after the
    // scenario was accepted and that run returns its command's status.
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.out, "");
}

} // namespace

// slotctl as a whole program under pacsim: the board, the slot list, the
// register verbs, the command line and the device failures.
#include "support/files.h"
#include "support/fixture_scenario.h"
#include "support/process.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace slotio_test;

namespace {

// Path of the built tool, taken from the TOOLS_BIN_DIR build macro; each test runs this binary as
// a separate process.
const std::string slotctl = std::string(TOOLS_BIN_DIR) + "/slotctl";

// Starts a fresh pacsim for the scenario and runs slotctl once under it, so nothing one call
// writes is seen by the next call.
Outcome slotctl_on(const std::string &scenario, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {slotctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return under_pacsim(scenario, argv);
}

// Runs slotctl against a pacsim that stays up between runs. A register set in one run can then be
// read by a later run or seen in pacsim's show output.
Outcome run_slotctl(const ServedPacsim &served, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {slotctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return served.run(argv);
}

// A Geode controller with eight slots and whatever `slots` adds.
std::string geode_with(const std::string &slots)
{
    // The cpuinfo path comes from the examples directory and the backplane register table is
    // fixed. `slots` is appended after [backplane], so it should hold [slot.N] tables, as the
    // callers pass.
    return "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
           "\"\n[backplane]\nregisters = { 35 = 7 }\n" + slots;
}

// The build's project version. The info line, the JSON library_version field and --version output
// are all compared against it.
std::string version() { return SLOTIO_PROJECT_VERSION; }

// One example board: its scenario file name under examples, the expected info text without the
// library version line, and the expected list text.
struct BoardCase {
    std::string scenario;
    std::string info;
    std::string list;
};

// An empty slot row has ID 0x00 and "-" for the model. These columns are the same ones the Geode
// rows and the device-failure rows use.
const std::string empty_slots4 = "slot 1  0x00  -       empty\nslot 2  0x00  -       empty\n"
                                 "slot 3  0x00  -       empty\nslot 4  0x00  -       empty\n";
// Eight empty rows, built from the four so that both boards' expectations share one spelling.
const std::string empty_slots8 = empty_slots4 + "slot 5  0x00  -       empty\n"
                                                "slot 6  0x00  -       empty\n"
                                                "slot 7  0x00  -       empty\n"
                                                "slot 8  0x00  -       empty\n";

// What each board offers, and n/a for what it does not: never the
// library's unsupported-API message.
const BoardCase board_cases[] = {
    {"geode.toml",
     "board: Geode (platform 1)\nslots: 8\nbackplane ID: 0x00\nDIP switch: 0x3c\n"
     "rotary switch: 3\nbattery: n/a\nsystem status: 0x00000000\n"
     "serial number: 01 23 45 67 89 ab cd ef\n",
     "slot 1  0x1f  4057    digital output\n"
     "slot 2  0x04  4051    digital input\n"
     "slot 3  0x03  4042    digital input\n"
     "slot 4  0x18  4050    digital input/output\n"
     "slot 5  0x27  4065    digital output\n"
     "slot 6  0x09  4058    digital input\n"
     "slot 7  0x35  4031H   analog input\n"
     "slot 8  0x0d  4052    encoder\n"},
    {"z520.toml",
     "board: Z520 (platform 2)\nslots: 4\nbackplane ID: 0x00\nDIP switch: 0xff\n"
     "rotary switch: 7\nbattery: n/a\nsystem status: 0x00000000\n"
     "serial number: 00 00 00 00 00 00 00 00\n",
     empty_slots4},
    {"r3600-pci.toml",
     "board: R3600 with the PCI device (platform 3)\nslots: 4\nbackplane ID: 0x00\n"
     "DIP switch: 0x3c\nrotary switch: 9\nbattery: good\nsystem status: 0x00000000\n"
     "serial number: 00 00 00 00 00 00 00 00\n",
     empty_slots4},
    {"e38.toml",
     "board: E38 (platform 4)\nslots: 8\nbackplane ID: 0x21\nDIP switch: 0x3c\n"
     "rotary switch: 5\nbattery: good\nsystem status: 0x00000000\n"
     "serial number: 00 00 00 00 00 00 00 00\n",
     empty_slots8},
    // No slot count register: every module slot there can be is listed.
    {"r3600.toml",
     "board: R3600 without the PCI device (platform 5)\nslots: n/a\nbackplane ID: 0x00\n"
     "DIP switch: 0x00\nrotary switch: 12\nbattery: low\nsystem status: 0x00000000\n"
     "serial number: 02 1c b8 01 00 00 00 a2\n",
     empty_slots8},
};

// The library version line is appended here and not kept in each case, so a version bump changes
// no table entry. Stderr must be empty, which is how the n/a fields are told apart from a library
// message.
TEST(SlotctlBoard, InfoOnEachBoard)
{
    for (const BoardCase &c : board_cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome o = slotctl_on(examples(c.scenario), {"info"});
        EXPECT_EQ(o.out, c.info + "library version: " + version() + "\n");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

// Same boards as above, checked for the list verb: stdout must equal the case's list text exactly,
// with empty stderr and status 0.
TEST(SlotctlBoard, ListOnEachBoard)
{
    for (const BoardCase &c : board_cases) {
        SCOPED_TRACE(c.scenario);
        const Outcome o = slotctl_on(examples(c.scenario), {"list"});
        EXPECT_EQ(o.out, c.list);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

// Uses r3600 for info because its n/a slot count and non-zero serial exercise the null and hex
// forms. Uses geode for list because it has eight real modules.
TEST(SlotctlBoard, JsonIsOneFlatObjectPerLine)
{
    Outcome o = slotctl_on(examples("r3600.toml"), {"--json", "info"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The whole of stdout is parsed as one value. A second object, or text after the first, would
    // make parse throw, so info must print exactly one object.
    nlohmann::json info = nlohmann::json::parse(o.out);
    EXPECT_EQ(info["platform"], 5);
    // Where the text form shows "slots: n/a", the JSON form has a null, not a string.
    EXPECT_TRUE(info["slots"].is_null());
    EXPECT_EQ(info["rotary_switch"], 12);
    EXPECT_EQ(info["battery"], "low");
    // The serial is the text form's bytes with the spaces removed: "02 1c b8 01 00 00 00 a2"
    // becomes "021cb801000000a2".
    EXPECT_EQ(info["serial_number"], "021cb801000000a2");
    EXPECT_EQ(info["library_version"], version());

    // --json after the verb too; one object per slot.
    o = slotctl_on(examples("geode.toml"), {"list", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::string line;
    int slot = 0;
    // Each line is parsed on its own. The counter checks that the slots come in order from 1, and
    // slot 7 is spot-checked against the Geode text row.
    while (std::getline(lines, line)) {
        const nlohmann::json j = nlohmann::json::parse(line);
        EXPECT_EQ(j["slot"], ++slot);
        if (slot == 7) {
            EXPECT_EQ(j["id"], 0x35);
            EXPECT_EQ(j["model"], "4031H");
            EXPECT_EQ(j["type"], "analog input");
        }
    }
    // Exactly eight lines, one per Geode slot, with no trailing summary object.
    EXPECT_EQ(slot, 8);
}

TEST(SlotctlBoard, PortValuesWithoutIoPrivilegeAreNotAvailable)
{
    // Without the privilege the library's port reads give 0: a rotary switch
    // at 0 and a battery "low" that are not true. The library says why, once.
    const ScenarioFile scenario("[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
                                "\"\nrotary = 12\nbattery = \"good\"\nport_privilege = false\n");
    // The ScenarioFile object keeps the temporary file alive for the test. Its path is handed to
    // pacsim.
    const Outcome o = under_pacsim(scenario.path(), {slotctl, "info"});
    EXPECT_EQ(o.out, "board: R3600 without the PCI device (platform 5)\nslots: n/a\n"
                     "backplane ID: 0x00\nDIP switch: 0x00\nrotary switch: n/a\nbattery: n/a\n"
                     "system status: 0x00000000\nserial number: n/a\nlibrary version: " +
                         version() + "\n");
    // A single iopl line even though the rotary switch, battery and serial all read ports, so the
    // library reports the refusal once per run.
    EXPECT_EQ(o.err, "iopl: Operation not permitted\n");
    EXPECT_EQ(o.status, 0);
}

TEST(SlotctlBoard, LedsOnPortsWithoutIoPrivilegeAreADeviceFailure)
{
    // Both R3600 boards, with and without the PCI device: their LEDs are on
    // the board's ports.
    const std::string pci = "pci = [\"01:00.0 0780: 17f3:e159 (rev 01)\"]\n";
    // An empty string gives the R3600 without the PCI device. The pci line gives the one with it.
    for (const std::string &board : {std::string(), pci}) {
        const ScenarioFile scenario("[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
                                    "\"\nport_privilege = false\n" + board);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"led", "5"}, std::vector<std::string>{"led", "1", "on"}}) {
            // The trace label joins the board text with the last argument ("5" or "on"), so a
            // failure shows which board and which LED form.
            SCOPED_TRACE(board + args.back());
            const Outcome o = slotctl_on(scenario.path(), args);
            EXPECT_EQ(o.out, "");
            // The library's iopl line comes first, then slotctl's own reason. Status 1 marks a
            // device failure, as against 2 for a bad command line.
            EXPECT_EQ(o.err, "iopl: Operation not permitted\nslotctl: the front LEDs are on the "
                             "board's I/O ports: no I/O privilege (run as root)\n");
            EXPECT_EQ(o.status, 1);
        }
    }
}

TEST(SlotctlBoard, LedsByPatternAndOneByOne)
{
    // A served pacsim keeps the LED state between slotctl runs, so pacsim show can see what each
    // run left behind.
    ServedPacsim served(examples("e38.toml"));
    EXPECT_EQ(run_slotctl(served, {"led", "5"}).status, 0);
    // Pattern 5 leaves LEDs 0 and 2 lit, as the show line checks.
    EXPECT_NE(served.pacsim({"show"}).out.find("front LEDs lit: 0 2\n"), std::string::npos);
    EXPECT_EQ(run_slotctl(served, {"led", "1", "on"}).status, 0);
    EXPECT_EQ(run_slotctl(served, {"led", "0", "off"}).status, 0);
    // After "1 on" and "0 off", LEDs 1 and 2 are lit. Each one-LED verb changed only the LED it
    // named and kept LED 2 from the pattern.
    EXPECT_NE(served.pacsim({"show"}).out.find("front LEDs lit: 1 2\n"), std::string::npos);

    // A board without the path: the device fails, the library says nothing.
    const Outcome o = slotctl_on(examples("z520.toml"), {"led", "5"});
    EXPECT_EQ(o.out, "");
    // Only slotctl's line appears on stderr: this board's failure comes with no library message,
    // unlike the iopl case above.
    EXPECT_EQ(o.err, "slotctl: the Z520 board has no path to set the front LEDs by pattern\n");
    EXPECT_EQ(o.status, 1);
}

TEST(SlotctlRegisters, SetThenGetAndDump)
{
    ServedPacsim served(examples("geode.toml"));
    // Register 0x30 is 48 and 171 is 0xab. Both decimal and 0x-hex are accepted for the register
    // and the value, which the following get and dump check.
    EXPECT_EQ(run_slotctl(served, {"set", "9", "0x30", "171"}).status, 0);
    EXPECT_EQ(run_slotctl(served, {"set", "9", "0x3f", "0x01"}).status, 0);
    // --word writes 16 bits at register 2046. The get below names the same register as 0x7fe.
    EXPECT_EQ(run_slotctl(served, {"set", "0", "2046", "0xbeef", "--word"}).status, 0);
    Outcome o = run_slotctl(served, {"get", "9", "48"});
    EXPECT_EQ(o.out, "0xab\n");
    EXPECT_EQ(o.status, 0) << o.err;
    o = run_slotctl(served, {"get", "0", "0x7fe", "--word"});
    EXPECT_EQ(o.out, "0xbeef\n");
    // --json comes before the verb here. The register named in hex is reported as decimal 48 and
    // the value as 171.
    o = run_slotctl(served, {"--json", "get", "9", "0x30"});
    EXPECT_EQ(nlohmann::json::parse(o.out),
              nlohmann::json({{"slot", 9}, {"register", 48}, {"value", 171}}));

    // The range 0x2e..0x3f spans two rows. Row 20 shows only columns e and f (0x2e, 0x2f). Row 30
    // has 0xab at 0x30 and 0x01 at 0x3f, as set above.
    o = run_slotctl(served, {"dump", "9", "0x2e", "0x3f"});
    EXPECT_EQ(o.out, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
                     "20:                                           00 00\n"
                     "30: ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // With only FIRST given, dump prints just that register, and in JSON it prints the same object
    // get would.
    o = run_slotctl(served, {"dump", "9", "48", "--json"});
    EXPECT_EQ(o.out, "{\"slot\":9,\"register\":48,\"value\":171}\n");
}

TEST(SlotctlRegisters, DumpReadsOnlyWhatTheModuleDecodes)
{
    // A slot test fixture refuses and counts every other register.
    ServedPacsim served(examples("fixtures.toml"));
    // With no range, the columns show only registers 0, 1 and 4 were read; the rest of the row is
    // blank, not read.
    Outcome o = run_slotctl(served, {"dump", "3"});
    EXPECT_EQ(o.out, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
                     "00: 40 02       00\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // The fixture counts refused accesses. This regex matches only while the count is 0, so it
    // proves the dump touched nothing the module does not decode.
    const std::regex slot3("slot 3: 4045 .* 0 accesses refused");
    EXPECT_TRUE(std::regex_search(served.pacsim({"show"}).out, slot3));
    // Registers named on the command line are read whatever the module.
    o = run_slotctl(served, {"dump", "3", "0", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(std::regex_search(served.pacsim({"show"}).out, slot3));
}

TEST(SlotctlRegisters, RefusedRequestsAreFailuresNotValues)
{
    // Slot 4 holds a module that refuses every request, so each verb meets the failure on its
    // first access.
    const ScenarioFile scenario(geode_with("[slot.4]\nmodule = 4051\nfailing = true\n"));
    Outcome o = under_pacsim(scenario.path(), {slotctl, "get", "4", "1"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "slotctl: slot 4 register 1: the read failed: Input/output error\n");
    EXPECT_EQ(o.status, 1);
    o = under_pacsim(scenario.path(), {slotctl, "set", "4", "1", "1"});
    EXPECT_EQ(o.err, "slotctl: slot 4 register 1: the write failed: Input/output error\n");
    EXPECT_EQ(o.status, 1);
    o = under_pacsim(scenario.path(), {slotctl, "dump", "4", "0", "2"});
    // Each failed register prints as XX, and dump still ends with status 0 instead of stopping at
    // the first failure.
    EXPECT_EQ(o.out, "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n00: XX XX XX\n");
    EXPECT_EQ(o.status, 0);
}

TEST(SlotctlDevices, MissingSlotDeviceSaysWhichAndWhy)
{
    // Slot 3 has no device file at all, while slot 4 opens but refuses its requests. list below
    // shows the two cases differently.
    const ScenarioFile scenario(geode_with("[slot.3]\nmissing = true\n[slot.4]\nmodule = 4051\n"
                                           "failing = true\n"));
    // Three verbs that each need slot 3 fail the same way, at the open, before any request.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"get", "3", "0"}, {"di", "3"}, {"dump", "3"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {slotctl};
        argv.insert(argv.end(), args.begin(), args.end());
        const Outcome o = under_pacsim(scenario.path(), argv);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "slotctl: cannot open /dev/slot3: No such file or directory\n");
        EXPECT_EQ(o.status, 1);
    }
    // list goes on past them, with status 0.
    const Outcome o = under_pacsim(scenario.path(), {slotctl, "list"});
    // Failed slots print "--" in place of an ID and name the reason. The other slots are still
    // listed and the status stays 0.
    EXPECT_EQ(o.out, "slot 1  0x00  -       empty\nslot 2  0x00  -       empty\n"
                     "slot 3  --    -       no device (No such file or directory)\n"
                     "slot 4  --    -       no answer (Input/output error)\n"
                     "slot 5  0x00  -       empty\nslot 6  0x00  -       empty\n"
                     "slot 7  0x00  -       empty\nslot 8  0x00  -       empty\n");
    EXPECT_EQ(o.status, 0);

    // Without pacsim every slot device is missing.
    const Outcome none = run_program({slotctl, "info"}, {no_pacsim_socket()});
    EXPECT_EQ(none.err,
              no_pacsim_said() + "slotctl: cannot open /dev/slot0: No such file or directory\n");
    EXPECT_EQ(none.status, 1);
}

TEST(SlotctlCommandLine, WrongCommandLinesAreOneLineAndStatus2)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each entry is the argument list and the message slotctl prints after its "slotctl: " prefix.
    // Each message ends by pointing at the top-level or per-verb help.
    const Case cases[] = {
        {{},
         "missing verb (info, list, get, set, dump, do, di, ai, enc, led, watch or help); "
         "try 'slotctl --help'"},
        {{"frobnicate"}, "unknown verb: frobnicate; try 'slotctl --help'"},
        {{"--bogus", "info"}, "unknown option: --bogus; try 'slotctl --help'"},
        {{"get", "3"}, "get: REG is required; try 'slotctl get --help'"},
        {{"get", "3", "1", "2"},
         "get: The following argument was not expected: 2; try 'slotctl get --help'"},
        {{"get", "11", "0"}, "get: SLOT 11 is out of range (0 to 10); try 'slotctl get --help'"},
        {{"get", "3", "-1"}, "get: REG -1 is negative (0 to 2047); try 'slotctl get --help'"},
        {{"get", "3", "2048"},
         "get: REG 2048 is out of range (0 to 2047); try 'slotctl get --help'"},
        {{"get", "3", "2047", "--word"},
         "get: REG 2047 is out of range (0 to 2046); try 'slotctl get --help'"},
        {{"get", "3", "1x"},
         "get: REG 1x is not a number (decimal or 0x-hex) (0 to 2047); try 'slotctl get --help'"},
        {{"set", "3", "1", "256"},
         "set: VALUE 256 is out of range (0 to 255); try 'slotctl set --help'"},
        {{"set", "3", "1", "0x10000", "--word"},
         "set: VALUE 0x10000 is out of range (0 to 65535); try 'slotctl set --help'"},
        {{"dump", "3", "16", "15"},
         "dump: LAST 15 is out of range (16 to 2047); try 'slotctl dump --help'"},
        {{"do", "0", "1"}, "do: SLOT 0 is out of range (1 to 8); try 'slotctl do --help'"},
        {{"do", "9", "1"}, "do: SLOT 9 is out of range (1 to 8); try 'slotctl do --help'"},
        {{"do", "1", "0x100", "--width", "8"},
         "do: VALUE 0x100 is out of range (0 to 255); try 'slotctl do --help'"},
        {{"do", "1", "1", "--width", "12"},
         "do: --width 12 is not 8, 16 or 32; try 'slotctl do --help'"},
        {{"do", "1", "on", "--bit", "16", "--width", "16"},
         "do: --bit 16 is out of range (0 to 15); try 'slotctl do --help'"},
        {{"do", "1", "up", "--bit", "3"},
         "do: the state up is neither on nor off; try 'slotctl do --help'"},
        {{"ai", "1", "16"}, "ai: CHANNEL 16 is out of range (0 to 15); try 'slotctl ai --help'"},
        {{"ai", "1", "0", "--gain", "5"},
         "ai: --gain 5 is out of range (0 to 4); try 'slotctl ai --help'"},
        {{"ai", "1", "0", "--count", "0"},
         "ai: --count 0 is out of range (1 to 32786); try 'slotctl ai --help'"},
        {{"ai", "1", "0", "--raw", "--volts"},
         "ai: --raw excludes --volts; try 'slotctl ai --help'"},
        {{"enc", "2", "--count", "2"}, "enc: --count needs --watch; try 'slotctl enc --help'"},
        {{"led", "9"}, "led: PATTERN 9 is out of range (0 to 8); try 'slotctl led --help'"},
        {{"led", "3", "on"}, "led: LED 3 is out of range (0 to 2); try 'slotctl led --help'"},
        {{"watch", "10"}, "watch: SLOT 10 is out of range (1 to 8); try 'slotctl watch --help'"},
        {{"help", "frobnicate"}, "help: unknown verb: frobnicate; try 'slotctl help --help'"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {slotctl};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.err);
        // Refused before any device is touched: no pacsim is needed.
        const Outcome o = run_program(argv, {no_pacsim_socket()});
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "slotctl: " + c.err + "\n");
        // Status 2 for every bad command line, separate from 1 for device failures and 0 for
        // success.
        EXPECT_EQ(o.status, 2);
    }
}

TEST(SlotctlCommandLine, HelpPerVerbAndVersion)
{
    // For every verb, "VERB --help" and "help VERB" must print identical text that starts with
    // that verb's usage line.
    for (const std::string verb :
         {"info", "list", "get", "set", "dump", "do", "di", "ai", "enc", "led", "watch"}) {
        SCOPED_TRACE(verb);
        const Outcome o = run_program({slotctl, verb, "--help"});
        EXPECT_NE(o.out.find("Usage: slotctl " + verb), std::string::npos) << o.out;
        EXPECT_EQ(run_program({slotctl, "help", verb}).out, o.out);
        EXPECT_EQ(o.status, 0);
    }
    const Outcome help = run_program({slotctl, "--help"});
    // The top-level help must document the exit statuses; the test checks only that its heading is
    // there.
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_EQ(help.status, 0);
    const Outcome v = run_program({slotctl, "--version"});
    EXPECT_EQ(v.out, "slotctl " + version() + "\n");
    EXPECT_EQ(v.status, 0);
}

} // namespace

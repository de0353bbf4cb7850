// pacsim as a program: scenario errors, the request trace, exit statuses,
// serve mode, signal delivery, remote modules behind the COM ports' terminals,
// and a C99 program on the simulator.
#include "sim/common/protocol.h"
#include "slotio.h"
#include "support/files.h"
#include "support/motion_frames.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace slotio_test;
namespace fs = std::filesystem;

namespace {

// Runs the pacsim program as a whole and checks what it prints, its exit status and its trace
// file. Most tests start it either in run mode through `under_pacsim`, which runs one command
// under a scenario and ends with it, or as a `ServedPacsim`, which keeps serving while
// `served.run` starts programs against it and `served.pacsim` sends it control commands such as
// set, show and svg. Scenarios come from the examples or from text written into a `TempDir`.
// `slot_lines` cuts the module slots out of `show`, and `lines` builds the expected output of
// `com_probe`, so that each can be compared whole.
const std::string slot_tally = std::string(TOOLS_BIN_DIR) + "/slot_tally";

// The module slots' lines of `pacsim show`: what comes before the board's.
std::string slot_lines(const std::string &shown)
{
    // Collects the slot lines in the order `show` printed them.
    std::string out;
    // Offset of the line being looked at; the loop stops at the first line that neither starts
    // "slot " nor, after the first line, is indented by two spaces, which is where the board's
    // lines begin.
    size_t at = 0;
    // A slot's line, and the indented lines that go on with it (an analog
    // module's inputs and EEPROM).
    while (at < shown.size() &&
           (shown.compare(at, 5, "slot ") == 0 || (at > 0 && shown.compare(at, 2, "  ") == 0))) {
        // With no newline left, `at` jumps to the end of the text so that the loop stops.
        const size_t end = shown.find('\n', at);
        out += shown.substr(at, end - at + 1);
        at = end == std::string::npos ? shown.size() : end + 1;
    }
    return out;
}

// One scenario that pacsim must refuse, and the tail of the one line it must print on stderr.
struct ErrorCase {
    const char *toml;
    const char *message; // after "pacsim: FILE"
};

// Each scenario must stop pacsim before the command runs, with status 2 and a line of the form
// "pacsim: FILE:LINE: key: reason".
TEST(Scenario, ErrorsNameTheFileTheLineAndTheKey)
{
    TempDir dir;
    const ErrorCase cases[] = {
        {"[boards]\n", ":1: boards: unknown key"},
        {"[board]\ncpu = \"x\"\n", ":2: board.cpu: unknown key"},
        {"[board]\nname = 5\n", ":2: board.name: expected a string"},
        {"[backplane]\nregisters = { 35 = \"seven\" }\n",
         ":2: backplane.registers.35: expected an integer"},
        {"[backplane]\nregisters = { 35 = -1 }\n",
         ":2: backplane.registers.35: value -1 outside 0 to 4294967295"},
        {"[backplane]\nregisters = { x35 = 1 }\n",
         ":2: backplane.registers.x35: register number must be 0 to 2047"},
        {"\n[slot.9]\n", ":2: slot.9: module slots are numbered 1 to 8"},
        {"[controller]\nmissing = 1\n", ":2: controller.missing: expected true or false"},
        {"[board]\n\n\ncpuinfo = \"nothere.txt\"\n", ":4: board.cpuinfo: cannot read "},
        {"[board]\nseries = 4500\n", ":2: board.series: the series is 4000 or 5000"},
        {"[slot.1]\nmodule = 4999\n", ":2: slot.1.module: no module 4999 in the catalogue"},
        {"[slot.1]\nmodule = 3999\n", ":2: slot.1.module: value 3999 outside 4000 to 5254"},
        {"[slot.1]\nmodule = 4057\ninputs = 1\n",
         ":3: slot.1.inputs: the module in this slot has no inputs"},
        {"[slot.1]\ninputs = 1\n", ":2: slot.1.inputs: the module in this slot has no inputs"},
        {"[slot.2]\nmodule = 4057\nid = 3\n", ":3: slot.2.id: give either module or id, not both"},
        {"[slot.2]\nid = 256\n", ":2: slot.2.id: value 256 outside 0 to 255"},
        {"[slot.2]\nmodel = 4057\n", ":2: slot.2.model: unknown key"},
        {"[slot.1]\nmodule = 4057\nfifo_depth = 100\n",
         ":3: slot.1.fifo_depth: the module in this slot is not a motion module"},
        {"[slot.1]\nsegment_time_us = 100\nmodule = 4052\n",
         ":2: slot.1.segment_time_us: the module in this slot is not a motion module"},
        {"[slot.1]\nnever_ready = true\n",
         ":2: slot.1.never_ready: the module in this slot is not a motion module or an analog "
         "input module 4031"},
        {"[slot.1]\nmodule = 4053\nfifo_depth = 13\n",
         ":3: slot.1.fifo_depth: value 13 outside 14 to 65536"},
        {"[slot.1]\nmodule = 4053\nfifo_depth = 65537\n",
         ":3: slot.1.fifo_depth: value 65537 outside 14 to 65536"},
        {"[slot.1]\nmodule = 4053\nsegment_time_us = -1\n",
         ":3: slot.1.segment_time_us: value -1 outside 0 to 10000000"},
        {"[slot.1]\nmodule = 4053\nsegment_time_us = 10000001\n",
         ":3: slot.1.segment_time_us: value 10000001 outside 0 to 10000000"},
        {"[slot.1]\nmodule = 4053\nnever_ready = \"yes\"\n",
         ":3: slot.1.never_ready: expected true or false"},
        {"[slot.1]\nmodule = 4053\ncounts = [1, 2, 3]\n",
         ":3: slot.1.counts: the module in this slot is not an encoder module"},
        {"[slot.1]\nmodule = 4053\nindex = 5\n",
         ":3: slot.1.index: the module in this slot is not an encoder module"},
        {"[slot.1]\nmodule = 4052\ncounts = [1, 2]\n",
         ":3: slot.1.counts: expected a list of three integers"},
        {"[slot.1]\nmodule = 4052\ncounts = 5\n",
         ":3: slot.1.counts: expected a list of three integers"},
        {"[slot.1]\nmodule = 4052\ncounts = [1, \"two\", 3]\n",
         ":3: slot.1.counts: expected a list of three integers"},
        {"[slot.1]\nmodule = 4052\ncounts = [1, 2, 3.5]\n",
         ":3: slot.1.counts: expected a list of three integers"},
        {"[slot.1]\nmodule = 4052\nindex = 256\n", ":3: slot.1.index: value 256 outside 0 to 255"},
        {"[slot.1]\nmodule = 4052\nindex = -1\n", ":3: slot.1.index: value -1 outside 0 to 255"},
        {"com = 1\n", ":1: com: expected a table"},
        {"[com.0]\n", ":1: com.0: COM ports are numbered 1 to 37"},
        {"[com.38]\n", ":1: com.38: COM ports are numbered 1 to 37"},
        {"[com.x]\n", ":1: com.x: COM ports are numbered 1 to 37"},
        {"[com.1]\nmodules = 1\n", ":2: com.1.modules: unknown key"},
        {"[com.1]\nmodule = 5\n", ":2: com.1.module: expected [[com.1.module]] tables"},
        {"[com.1]\nmodule = [1]\n", ":2: com.1.module[0]: expected a [[com.1.module]] table"},
        {"[[com.1.module]]\naddress = 0\n",
         ":1: com.1.module[0]: a module needs a name (or slot_fixture = true)"},
        {"[[com.1.module]]\nname = \"a\"\naddress = 256\n",
         ":3: com.1.module[0].address: value 256 outside 0 to 255"},
        {"[[com.1.module]]\nname = \"a\"\naddress = -1\n",
         ":3: com.1.module[0].address: value -1 outside 0 to 255"},
        {"[[com.1.module]]\nname = 4017\n", ":2: com.1.module[0].name: expected a string"},
        {"[[com.1.module]]\nname = \"a\\u0001\"\n",
         ":2: com.1.module[0].name: printable ASCII characters only"},
        {"[[com.1.module]]\nname = \"a\"\ncolour = 1\n", ":3: com.1.module[0].colour: unknown key"},
        {"[[com.1.module]]\nname = \"a\"\nfault = \"loud\"\n",
         ":3: com.1.module[0].fault: expected none, silent, bad_checksum, cut_short, no_cr or "
         "garbage"},
        {"[[com.1.module]]\nname = \"a\"\nreply_delay_ms = -1\n",
         ":3: com.1.module[0].reply_delay_ms: value -1 outside 0 to 60000"},
        {"[[com.1.module]]\nname = \"a\"\nreply_delay_ms = 1.5\n",
         ":3: com.1.module[0].reply_delay_ms: expected an integer"},
        {"[[com.2.module]]\nslot_fixture = true\n",
         ":2: com.2.module[0].slot_fixture: the slot test fixture answers on COM 1 only"},
        {"[[com.1.module]]\nslot_fixture = true\nname = \"x\"\n",
         ":2: com.1.module[0].slot_fixture: give either name or slot_fixture, not both"},
        {"[[com.1.module]]\nslot_fixture = 1\n",
         ":2: com.1.module[0].slot_fixture: expected true or false"},
        {"[[com.1.module]]\nname = \"a\"\n[[com.1.module]]\nname = \"b\"\n",
         ":3: com.1.module[1].address: address 0 is taken by another module on COM 1"},
        {"[[com.37.module]]\naddress = 9\nname = \"a\"\n[[com.37.module]]\nname = \"b\"\n"
         "address = 9\n",
         ":6: com.37.module[1].address: address 9 is taken by another module on COM 37"},
    };
    for (const ErrorCase &c : cases) {
        // Every case writes its text into the same bad.toml, so the path in the message is the
        // same each time.
        const std::string file = dir.file("bad.toml", c.toml);
        // `/bin/true` would succeed, so status 2 can only come from pacsim refusing the scenario.
        const Outcome o = run_program({PACSIM_BIN, "run", file, "--", "/bin/true"});
        EXPECT_EQ(o.status, 2) << c.toml;
        // Only a prefix is compared, so a case such as the unreadable cpuinfo file may stop before
        // the part of the message that names the file.
        EXPECT_TRUE(o.err.starts_with("pacsim: " + file + c.message)) << o.err;
        // Exactly one newline on stderr: one error, on one line.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

TEST(Scenario, SyntaxErrorNamesTheLine)
{
    TempDir dir;
    const std::string file = dir.file("bad.toml", "[board]\nname = \"unterminated\n");
    const Outcome o = run_program({PACSIM_BIN, "run", file, "--", "/bin/true"});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.starts_with("pacsim: " + file + ":2: ")) << o.err;
}

TEST(Scenario, MissingFile)
{
    // A scenario file that cannot be opened has no line to name, only the path.
    const Outcome o = run_program({PACSIM_BIN, "run", "/nonexistent/x.toml", "--", "/bin/true"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "pacsim: /nonexistent/x.toml: cannot open the scenario file\n");
}

TEST(Pacsim, RunPassesTheCommandsExitStatusOn)
{
    // In run mode pacsim exits with the command's own status, here 3.
    EXPECT_EQ(under_pacsim(examples("geode.toml"), {"/bin/sh", "-c", "exit 3"}).status, 3);
    // A command killed by a signal gives 128 plus the signal number, as a shell reports it.
    EXPECT_EQ(under_pacsim(examples("geode.toml"), {"/bin/sh", "-c", "kill -TERM $$"}).status,
              128 + SIGTERM);
    // A command that cannot be started gives 127 and says so on stderr.
    const Outcome o = under_pacsim(examples("geode.toml"), {"/nonexistent/program"});
    EXPECT_EQ(o.status, 127);
    EXPECT_NE(o.err.find("cannot run /nonexistent/program"), std::string::npos);
}

TEST(Pacsim, ProgramsSeeTheSimulatedRoot)
{
    // `ls` succeeds only if PACSIM_SOCKET is set in the command's environment and names something
    // that exists there.
    const Outcome o =
        under_pacsim(examples("e38.toml"), {"/bin/sh", "-c", "ls \"$PACSIM_SOCKET\""});
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Pacsim, RunPutsTheStandInsFirstOnThePath)
{
    // The command's own commands find the controller's programs as the
    // simulated root's stand-ins, and the system's others after them; with no
    // PATH set, on the system's default search path.
    const std::string script =
        "case $PATH in \"$PACSIM_ROOT/bin:\"?*) echo 'stand-ins first';; esac\n"
        "s=$(command -v systemctl); echo \"${s#\"$PACSIM_ROOT\"}\"\n"
        "command -v ls > /dev/null && echo 'ls found'\n"
        "echo \"${PATH#\"$PACSIM_ROOT/bin:\"}\"\n";
    // The first three lines the script prints when all is well: systemctl is found under
    // $PACSIM_ROOT, so stripping that root leaves "/bin/systemctl".
    const std::string found = "stand-ins first\n/bin/systemctl\nls found\n";
    const char *ours = std::getenv("PATH");
    ASSERT_NE(ours, nullptr);
    const std::vector<std::string> run = {
        PACSIM_BIN, "run", examples("geode.toml"), "--", "/bin/sh", "-c", script};
    Outcome o = run_program(run);
    EXPECT_EQ(o.out, found + ours + "\n");
    EXPECT_EQ(o.status, 0) << o.err;

    o = run_program(run, {"PATH="});
    EXPECT_EQ(o.out.substr(0, found.size()), found);
    EXPECT_GT(o.out.size(), found.size() + 1) << o.out;
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Pacsim, TraceShowsEveryRequestReadably)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    // `slot_tally` prints 8 for geode.toml; the trace must hold just its three requests.
    const Outcome o = under_pacsim(examples("geode.toml"), {slot_tally}, {"--trace", trace});
    ASSERT_EQ(o.out, "8");
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(": ") + 2)); // drop "pid N: "
    const std::vector<std::string> expected = {
        "open /dev/slot9 O_RDWR -> ok",
        "slot 9 SLOT_READ_REG reg=35 -> value=0x7",
        "close /dev/slot9",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Pacsim, SignalsReachTheRegisteredProcessWithoutFailingRequests)
{
    const Outcome o = under_pacsim(examples("geode.toml"),
                                   {std::string(TEST_BIN_DIR) + "/signal_client", PACSIM_BIN});
    EXPECT_EQ(o.out, "reads ok, signals seen\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Pacsim, RaiseWithNobodyRegisteredFails)
{
    // With no process registered for slot 10, raise fails with status 1, as show does with no
    // pacsim serving, where refused arguments give 2.
    const Outcome o = under_pacsim(examples("geode.toml"), {PACSIM_BIN, "raise", "10"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "pacsim: no process is registered for slot 10\n");
}

TEST(Pacsim, ServeAnswersProgramsUntilStopped)
{
    // z520.toml has four module slots, as `slot_tally` reports, against geode.toml's eight.
    ServedPacsim served(examples("z520.toml"));
    EXPECT_EQ(served.run({slot_tally}).out, "4");
    EXPECT_EQ(served.run({slot_tally}).out, "4"); // one program after another
    // Stopping a serving pacsim is a clean exit, status 0.
    EXPECT_EQ(served.stop(), 0);
    EXPECT_FALSE(fs::exists(served.socket())); // cleaned up on the way out
}

TEST(Pacsim, SetAndShowChangeAndShowARunningController)
{
    const std::string list_modules = std::string(EXAMPLES_BIN_DIR) + "/list_modules";
    ServedPacsim served(examples("geode.toml"));
    // Changes made while the controller runs: inputs on slots 2 and 3, register 8 on slots 7 and
    // 1, and the series switched to 5000 in between.
    EXPECT_EQ(served.pacsim({"set", "2", "inputs", "0x0f0f"}).status, 0);
    EXPECT_EQ(served.pacsim({"set", "3", "inputs", "0xff"}).status, 0);
    EXPECT_EQ(served.pacsim({"set", "7", "register", "8", "2"}).status, 0);
    EXPECT_EQ(served.pacsim({"set", "series", "5000"}).status, 0);
    EXPECT_EQ(served.pacsim({"set", "1", "register", "8", "1"}).status, 0);
    const Outcome o = served.run({list_modules});
    // With the series set to 5000, list_modules names the 5000-series modules, and slot 2's inputs
    // set as 0x0f0f print as 0xf0f.
    EXPECT_NE(o.out.find("slot 2: 5051 5051    digital input, inputs 0xf0f\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("slot 3: 5042 5042    digital input, inputs 0xff\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("slot 7: 5031 5031    analog input\n"), std::string::npos) << o.out;

    // Back to the 4000 series before show; the output of this list_modules run is not checked.
    EXPECT_EQ(served.pacsim({"set", "series", "4000"}).status, 0);
    served.run({list_modules});
    const Outcome shown = served.pacsim({"show"});
    EXPECT_EQ(shown.status, 0);
    // Slot 2 keeps the inputs set while in the other series, the names are the 4000 series again,
    // and slot 7's indented analog lines come through `slot_lines`.
    EXPECT_EQ(slot_lines(shown.out),
              "slot 1: 4057 (ID 0x1f) outputs 0x0000\n"
              "slot 2: 4051 (ID 0x04) inputs 0x0f0f\n"
              "slot 3: 4042 (ID 0x03) inputs 0xff (inverted)\n"
              "slot 4: 4050 (ID 0x18) outputs 0x0000 inputs 0x1234\n"
              "slot 5: 4065 (ID 0x27) outputs 0x00000000\n"
              "slot 6: 4058 (ID 0x09) inputs 0xdeadbeef\n"
              "slot 7: 4031 (ID 0x35) channel 0 gain 0 (+-10 V) LEDs 0x0000, 0 conversions, 0 "
              "restarted, 0 result reads before ready\n"
              "  inputs (V): 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "  eeprom: writing disabled, 0 refused while disabled, 0 refused while busy, 0 "
              "abandoned\n"
              "  eeprom 00: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 08: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 10: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 18: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 20: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 28: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 30: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "  eeprom 38: ffff ffff ffff ffff ffff ffff ffff ffff\n"
              "slot 8: 4052 (ID 0x0d) counts 0x0000 0x0000 0x0000 index 0x00\n");
}

// A controller with a motion module in slot 4 and an encoder module in slot 8.
constexpr const char *motion_and_encoder = "[slot.4]\n"
                                           "module = 4053\n"
                                           "fifo_depth = 1024\n"
                                           "segment_time_us = 500\n"
                                           "[slot.8]\n"
                                           "module = 4052\n"
                                           "counts = [0, 0x1234, -1]\n"
                                           "index = 0xfd\n";

TEST(Pacsim, EncoderCountsAndIndexChangeWhileItRuns)
{
    TempDir dir;
    // Served from the motion-and-encoder scenario, so slots 1 to 3 and 5 to 7 are empty.
    ServedPacsim served(dir.file("m.toml", motion_and_encoder));
    // Everything before slot 8, the same before and after the changes.
    const std::string idle =
        "slot 1: empty\nslot 2: empty\nslot 3: empty\n"
        "slot 4: 4053 (ID 0x0e) position (0, 0), 0 segments, 0 frames rejected\n"
        "slot 5: empty\nslot 6: empty\nslot 7: empty\n";
    // Counts print as four hex digits, so the -1 from the scenario shows as 0xffff.
    EXPECT_EQ(slot_lines(served.pacsim({"show"}).out),
              idle + "slot 8: 4052 (ID 0x0d) counts 0x0000 0x1234 0xffff index 0xfd\n");
    // Traced through to the expected line: axis 1 set to -2 reads 0xfffe; axis 2 set to 0x10005
    // shows its low digits 0x0005, and moving it by -6 gives 0xffff; axis 3 at 0xffff moved by 3
    // wraps to 0x0002; the index becomes 0x05.
    const std::vector<std::vector<std::string>> changes = {
        {"set", "8", "count", "1", "-2"}, {"set", "8", "count", "2", "0x10005"},
        {"set", "8", "move", "3", "3"},   {"set", "8", "move", "2", "-6"},
        {"set", "8", "index", "5"},
    };
    for (const auto &args : changes) {
        const Outcome o = served.pacsim(args);
        EXPECT_EQ(o.status, 0) << o.err;
        // A successful set prints nothing.
        EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(slot_lines(served.pacsim({"show"}).out),
              idle + "slot 8: 4052 (ID 0x0d) counts 0xfffe 0xffff 0x0002 index 0x05\n");
}

TEST(Pacsim, SvgDrawsTheMotionModulesPath)
{
    TempDir dir;
    const std::string scenario = dir.file("m.toml", motion_and_encoder);
    {
        ServedPacsim served(scenario);
        // svg writes the path drawing to a file and reports the end position on stdout.
        const Outcome o = served.pacsim({"svg", "4", dir.path() + "/path.svg"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "slot 4: end position (0, 0) after 0 segments\n");
        EXPECT_TRUE(read_file(dir.path() + "/path.svg").starts_with("<?xml"));
        // A file it cannot write gives status 2 and the system's reason.
        const Outcome bad = served.pacsim({"svg", "4", "/nonexistent/path.svg"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err,
                  "pacsim: cannot write /nonexistent/path.svg: No such file or directory\n");
    }
    const std::string drawn = dir.path() + "/run.svg";
    // In run mode `--svg` draws when the command ends, and the report goes to stderr, not to the
    // command's stdout.
    const Outcome run = under_pacsim(scenario, {"/bin/true"}, {"--svg", drawn});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "slot 4: end position (0, 0) after 0 segments\n");
    EXPECT_NE(read_file(drawn).find("end position (0, 0) after 0 segments</text>"),
              std::string::npos);

    // `--svg` with a scenario that has no motion module is refused before anything runs.
    const Outcome none = under_pacsim(examples("z520.toml"), {"/bin/true"}, {"--svg", drawn});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "pacsim: --svg: " + examples("z520.toml") + " has no motion module\n");
}

TEST(Pacsim, TraceShowsRejectedFramesAndAFullFifo)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    {
        // FIFO depth 14 is the least the scenario allows, and the segment time the most, so the
        // move written below holds the FIFO while the bytes that follow arrive.
        ServedPacsim served(dir.file("m.toml", "[slot.4]\nmodule = 4053\nfifo_depth = 14\n"
                                               "segment_time_us = 10000000\n"),
                            {"--trace", trace});
        RawClient client(served.socket());
        ASSERT_TRUE(client.connected());
        ASSERT_EQ(client.open(4), 0);
        // The expected trace line shows that byte 12 is the check byte, so writing 0x12 there
        // makes the frame fail its check.
        std::vector<uint8_t> bad = frame_bytes(16, {0, 1, 0, 2}, 1); // check byte 0x13
        bad[12] = 0x12;
        client.write(4, 1, bad);
        client.write(4, 2, {0, 0});                                   // FIFO reset
        client.write(4, 1, frame_bytes(4, {0x01, 0, 0x0f, 0, 0}, 2)); // a long pulse move
        client.write(4, 1, std::vector<uint8_t>(20, 0x33));           // 14 fit, 6 are lost
        // show must report the one rejected frame; the FIFO reset and the full FIFO do not count
        // as rejected frames.
        const Outcome shown = served.pacsim({"show"});
        // The move runs on real time: where it has got to is not fixed.
        EXPECT_NE(shown.out.find(", 0 segments, 1 frame rejected\n"), std::string::npos)
            << shown.out;
    }
    std::ifstream in(trace);
    std::vector<std::string> notes;
    // The raw client runs in this test process, so its trace lines carry this process's pid; only
    // its notes about slot 4 are kept.
    const std::string mine = "pid " + std::to_string(::getpid()) + ": ";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(mine + "slot 4: "))
            notes.push_back(line.substr(mine.size()));
    const std::vector<std::string> expected = {
        "slot 4: frame rejected: check byte 0x12, expected 0x13",
        "slot 4: FIFO full (14 bytes): byte 0x33 lost",
    };
    EXPECT_EQ(notes, expected);
}

// A control command and the whole of what pacsim must print on stderr when it refuses it.
struct ControlError {
    std::vector<std::string> args;
    const char *message;
};

TEST(Pacsim, SetRefusesWhatTheControllerCannotDo)
{
    ServedPacsim served(examples("geode.toml"));
    // Worked bounds from the cases: 99999999999999999999 is above 2^64, 0x1ffffffff needs 33 bits,
    // and 256 is one more than a byte holds. Register writes take slots 0 to 10, while inputs and
    // svg take only the module slots 1 to 8.
    const ControlError cases[] = {
        {{"set", "1", "count", "1", "5"}, "pacsim: slot 1 holds no encoder module\n"},
        {{"set", "8", "count", "4", "5"}, "pacsim: encoder axes are 1 to 3: 4\n"},
        {{"set", "8", "move", "0", "5"}, "pacsim: encoder axes are 1 to 3: 0\n"},
        {{"set", "8", "count", "1", "five"}, "pacsim: not a 64-bit number: five\n"},
        {{"set", "8", "count", "1", "99999999999999999999"},
         "pacsim: not a 64-bit number: 99999999999999999999\n"},
        {{"set", "8", "index", "256"}, "pacsim: not a byte: 256\n"},
        {{"set", "2", "index", "1"}, "pacsim: slot 2 holds no encoder module\n"},
        {{"svg", "8", "/tmp/x.svg"}, "pacsim: slot 8 holds no motion module\n"},
        {{"svg", "0", "/tmp/x.svg"}, "pacsim: module slots are 1 to 8: 0\n"},
        {{"set", "1", "inputs", "3"}, "pacsim: slot 1 holds no module with inputs\n"},
        {{"set", "9", "inputs", "3"}, "pacsim: module slots are 1 to 8: 9\n"},
        {{"set", "2", "inputs", "0x1ffffffff"}, "pacsim: not a 32-bit number: 0x1ffffffff\n"},
        {{"set", "11", "register", "0", "1"}, "pacsim: slots are 0 to 10: 11\n"},
        {{"set", "series", "4500"}, "pacsim: the series is 4000 or 5000\n"},
    };
    for (const ControlError &c : cases) {
        const Outcome o = served.pacsim(c.args);
        // Each refused control command exits with status 2.
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, c.message);
    }
    // A socket that nobody serves gives status 1 and names the path it tried.
    const Outcome nobody =
        run_program({PACSIM_BIN, "show"}, {"PACSIM_SOCKET=/nonexistent/pacsim.sock"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_EQ(nobody.err, "pacsim: no pacsim serving on /nonexistent/pacsim.sock\n");
}

// How one entry point is run with the long socket path, and what it must print and return.
struct LongSocketCase {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string err;
    std::string out;
    int status;
};

TEST(Pacsim, ASocketPathTooLongForAUnixSocketIsRefusedWithItsReason)
{
    // "/tmp/", 200 bytes and ".sock" make the 210 bytes the message reports.
    const std::string path = "/tmp/" + std::string(200, 's') + ".sock";
    const std::string why =
        "socket path too long for a Unix socket (210 bytes, at most 107): " + path + "\n";
    // The three pacsim uses of a socket path, as an option or from PACSIM_SOCKET, and the
    // library's use of PACSIM_SOCKET seen through slot_tally, which then prints its own failure
    // and exits 255.
    const LongSocketCase cases[] = {
        {{PACSIM_BIN, "serve", "--socket", path, examples("geode.toml")},
         {},
         "pacsim: " + why,
         "",
         1},
        {{PACSIM_BIN, "show", "--socket", path}, {}, "pacsim: " + why, "", 1},
        {{PACSIM_BIN, "show"}, {"PACSIM_SOCKET=" + path}, "pacsim: " + why, "", 1},
        {{slot_tally},
         {"PACSIM_SOCKET=" + path},
         "slotio: PACSIM_SOCKET: " + why,
         "open Slot failed!\n",
         255},
    };
    for (const LongSocketCase &c : cases) {
        const Outcome o = run_program(c.argv, c.env);
        EXPECT_EQ(o.err, c.err) << c.argv[1];
        EXPECT_EQ(o.out, c.out) << c.argv[1];
        EXPECT_EQ(o.status, c.status) << c.argv[1];
    }
    // A path cut to fit would be its first 107 bytes: no socket file of that name may be left
    // behind.
    EXPECT_FALSE(fs::exists(path.substr(0, 107)));
}

// Remote modules behind the COM ports, reached by a program that opens the
// terminal with plain POSIX calls (see com_probe.c).
const std::string com_probe = std::string(TEST_BIN_DIR) + "/com_probe";

// Lines the probe prints; each reply as one line.
std::string lines(std::initializer_list<const char *> each)
{
    // Each expected line, with a newline added, as the probe prints it.
    std::string out;
    for (const char *line : each)
        out += std::string(line) + "\n";
    return out;
}

TEST(RemoteModules, AnswerOnTheTerminalBehindTheirComPort)
{
    // On the terminal named com1 here, modules answer at addresses 00 and 01; on com2 one answers
    // at address 03. Each reply is printed quoted and ends in "\r".
    const Outcome com1 = under_pacsim(
        examples("serial.toml"), {com_probe, "/dev/ttySA0", "$00M", "$00MD1", "$01M", "$01MD2"});
    EXPECT_EQ(com1.status, 0) << com1.err;
    EXPECT_EQ(com1.out,
              lines({R"("!004017\r")", R"("!0040174D\r")", R"("!014050\r")", R"("!0140504B\r")"}));
    const Outcome com2 =
        under_pacsim(examples("serial.toml"), {com_probe, "/dev/ttyS0", "$03M", "$03MD4"});
    EXPECT_EQ(com2.status, 0) << com2.err;
    EXPECT_EQ(com2.out, lines({R"("!034060\r")", R"("!0340604E\r")"}));
}

TEST(RemoteModules, NoAnswerFromAnotherPortOrAddressNorToAWrongChecksum)
{
    // What nobody answers is over after the short wait; the last command
    // shows that the line still works.
    const Outcome com1 =
        under_pacsim(examples("serial.toml"),
                     {com_probe, "-w", "300", "/dev/ttySA0", "$03M", "$02M", "$00MD2", "$00M"});
    EXPECT_EQ(com1.out, lines({"(nothing)", "(nothing)", "(nothing)", R"("!004017\r")"}));
    const Outcome com2 =
        under_pacsim(examples("serial.toml"), {com_probe, "-w", "300", "/dev/ttyS0", "$00M"});
    EXPECT_EQ(com2.out, lines({"(nothing)"}));
    // A port the scenario does not name has no device.
    const Outcome none = under_pacsim(examples("serial.toml"), {com_probe, "/dev/ttyS1", "$00M"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "cannot use /dev/ttyS1: No such file or directory\n");
}

TEST(RemoteModules, SilentModuleNeverAnswers)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    // A single [com.1.module] table is one module too.
    const std::string scenario =
        dir.file("s.toml", "[com.1.module]\nname = \"4017\"\nfault = \"silent\"\n");
    const Outcome o = under_pacsim(scenario, {com_probe, "-a", "-w", "300", "/dev/ttySA0", "$00M"},
                                   {"--trace", trace});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, lines({"(nothing)"}));
    // The trace tells why nothing came back: the module's silent fault.
    EXPECT_EQ(read_file(trace), "com 1: \"$00M\\r\" -> no answer: fault silent\n");
}

TEST(RemoteModules, FaultyRepliesPassTheTerminalByteForByte)
{
    TempDir dir;
    // One module for each faulty kind of reply, at addresses 0 to 3.
    const std::string scenario = dir.file("s.toml", "[[com.1.module]]\n"
                                                    "address = 0\n"
                                                    "name = \"4017\"\n"
                                                    "fault = \"bad_checksum\"\n"
                                                    "[[com.1.module]]\n"
                                                    "address = 1\n"
                                                    "name = \"4050\"\n"
                                                    "fault = \"cut_short\"\n"
                                                    "[[com.1.module]]\n"
                                                    "address = 2\n"
                                                    "name = \"4017\"\n"
                                                    "fault = \"no_cr\"\n"
                                                    "[[com.1.module]]\n"
                                                    "address = 3\n"
                                                    "name = \"4060\"\n"
                                                    "fault = \"garbage\"\n"
                                                    "reply_delay_ms = 0\n");
    // Read for the whole second: nothing more may follow what is expected.
    const Outcome o = under_pacsim(scenario, {com_probe, "-a", "-w", "1000", "/dev/ttySA0",
                                              "$00MD1", "$00M", "$01MD2", "$02M", "$03MD4"});
    EXPECT_EQ(o.status, 0) << o.err;
    // bad_checksum changes the check digits only where a checksum is sent, 4E where the fault-free
    // module in serial.toml gives 4D; cut_short stops after "!014"; no_cr leaves out the "\r";
    // garbage adds bytes after a full reply.
    EXPECT_EQ(o.out, lines({R"("!0040174E\r")", R"("!004017\r")", R"("!014")", R"("!024017")",
                            R"("!0340604E\r\xA5~\xFEZ")"}));
}

TEST(RemoteModules, SlotFixtureNamesTheSelectedSlot)
{
    TempDir dir;
    // A fixture module on COM 1 that names the slot the probe selected.
    const std::string scenario = dir.file("s.toml", "[[com.1.module]]\nslot_fixture = true\n");
    // As traced in the cases: nothing selected or -s 9, outside the module slots 1 to 8, gives
    // "S?"; -s 2 gives "S1" and -s 8 gives "S7".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, lines({R"("!004045-S?\r")"})}, // nothing selected yet
        {{"-s", "2"}, lines({R"("!004045-S1\r")", R"("!004045-S1FF\r")"})},
        {{"-s", "8"}, lines({R"("!004045-S7\r")", R"("!004045-S705\r")"})},
        {{"-s", "9"}, lines({R"("!004045-S?\r")", R"("!004045-S?0D\r")"})},
    };
    for (const auto &[options, expected] : cases) {
        std::vector<std::string> argv = {com_probe};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"/dev/ttySA0", "$00M"});
        // The checked command is sent only when a slot was selected.
        if (!options.empty())
            argv.push_back("$00MD1");
        const Outcome o = under_pacsim(scenario, argv);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, expected) << options.size();
    }
}

TEST(RemoteModules, TraceShowsEachCommandAndWhatCameOfIt)
{
    TempDir dir;
    const std::string trace = dir.path() + "/trace.txt";
    const Outcome o =
        under_pacsim(examples("serial.toml"),
                     {com_probe, "-w", "300", "/dev/ttySA0", "$00MD1", "$05M"}, {"--trace", trace});
    EXPECT_EQ(o.status, 0) << o.err;
    // Each command is traced with its "\r": an answer shows the reply, and a missing module names
    // the address that had none.
    EXPECT_EQ(read_file(trace), "com 1: \"$00MD1\\r\" -> \"!0040174D\\r\"\n"
                                "com 1: \"$05M\\r\" -> no answer: no module at address 05\n");
}

TEST(RemoteModules, TerminalStartsRawAndKeepsItsSettingsBetweenPrograms)
{
    // `-i` makes the probe report the terminal's settings.
    const std::string probe = com_probe + " -i /dev/ttySA0";
    // The first run sets 9600 baud; the second, a new program, must find it.
    const Outcome o =
        under_pacsim(examples("serial.toml"), {"/bin/sh", "-c", probe + " -b 9600 && " + probe});
    EXPECT_EQ(o.status, 0) << o.err;
    const size_t first_end = o.out.find('\n');
    ASSERT_NE(first_end, std::string::npos) << o.out;
    // The speed it starts at is the terminal's own; the modes are pacsim's.
    EXPECT_TRUE(o.out.substr(0, first_end).ends_with(" baud, echo off, canonical off, icrnl off"))
        << o.out;
    // The second run sees the speed the first set, with the modes unchanged.
    EXPECT_EQ(o.out.substr(first_end + 1),
              "found: 9600 baud, echo off, canonical off, icrnl off\n");
}

TEST(RemoteModules, TheLibrarysComCallsReachThem)
{
    TempDir dir;
    const std::string com_name = std::string(EXAMPLES_BIN_DIR) + "/com_name";
    // The first module takes address 0; the second has a bad checksum and the third never answers.
    const std::string scenario = dir.file("s.toml", "[[com.1.module]]\n"
                                                    "name = \"4017\"\n"
                                                    "[[com.1.module]]\n"
                                                    "address = 1\n"
                                                    "name = \"4050\"\n"
                                                    "fault = \"bad_checksum\"\n"
                                                    "[[com.1.module]]\n"
                                                    "address = 2\n"
                                                    "name = \"4060\"\n"
                                                    "fault = \"silent\"\n");
    struct Case {
        const char *address;
        const char *plain;   // the line of the exchange without checksum, up to " after"
        const char *checked; // and with
    };
    // Address 01 answers plainly but fails once a checksum is asked for, so the library checks the
    // reply; address 02 gives no answer either way.
    const Case cases[] = {
        {"00", R"($00M without checksum: ok, reply "!004017")",
         R"($00M with checksum: ok, reply "!0040174D")"},
        {"01", R"($01M without checksum: ok, reply "!014050")", "$01M with checksum: failed"},
        {"02", "$02M without checksum: no answer", "$02M with checksum: no answer"},
    };
    for (const Case &c : cases) {
        const Outcome o = under_pacsim(scenario, {com_name, c.address});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(c.plain), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(c.checked), std::string::npos) << o.out;
    }
}

TEST(PublicHeader, C99ProgramBuildsAndRunsOnTheSimulator)
{
    const Outcome o =
        under_pacsim(examples("geode.toml"), {std::string(TEST_BIN_DIR) + "/header_c99"});
    // The C99 program reports the slot count, the platform and the version, then reads register 35
    // of the board as 7, as slot_tally's trace shows.
    EXPECT_EQ(o.out, "slots 8, platform 1, version 0.8.12\nregister 35 reads 7\n");
    EXPECT_EQ(o.status, 0);
}

} // namespace

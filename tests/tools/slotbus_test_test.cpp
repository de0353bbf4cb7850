// slotbus_test as a whole program under pacsim, on controllers with a slot
// test fixture in every slot. The tool starts "./slot_tally": it runs in the
// directory of the simulator-flavour tools.
#include "support/files.h"
#include "support/fixture_scenario.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace slotio_test;

namespace {

const std::string sim_bin = TOOLS_BIN_DIR;

// slotbus_test run in `cwd` on the scenario.
Outcome slotbus_in(const std::string &cwd, const std::string &scenario)
{
    return under_pacsim(
        scenario, {"/bin/sh", "-c", "cd '" + cwd + "' && exec '" + sim_bin + "/slotbus_test'"});
}

Outcome slotbus(const std::string &scenario) { return slotbus_in(sim_bin, scenario); }

TEST(SlotbusTest, GoodEightSlotControllerPassesSilently)
{
    const Outcome o = slotbus(examples("fixtures.toml"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(SlotbusTest, GoodControllersOfFewerSlotsPassSilently)
{
    TempDir dir;
    for (const int slots : {4, 2}) {
        SCOPED_TRACE(std::to_string(slots) + " slots");
        const Outcome o = slotbus(fixture_scenario(dir, {.slots = slots}));
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.status, 0) << o.err;
    }
}

struct FaultCase {
    std::string what;
    FixtureController controller;
    std::string out;
};

TEST(SlotbusTest, EachFaultOfAFixtureGivesItsLines)
{
    const FaultCase cases[] = {
        {"data bus without complement",
         {.slots = 2, .slot = {{2, "data_bus = \"no_complement\"\n"}}},
         "Slot2 data bus error!\nSlot2 data bus error!\nSlot2 data bus error!\n"
         "Slot2 data bus error!\n"},
        {"timer pin stuck high",
         {.slots = 2, .slot = {{2, "timer_pin = \"stuck_high\"\n"}}},
         "SLOT2 TimeOut Error\n"},
        {"timer pin stuck low",
         {.slots = 2, .slot = {{2, "timer_pin = \"stuck_low\"\n"}}},
         "SLOT2 TimeOut Error\n"},
        {"reset pins idle",
         {.slots = 2, .slot = {{2, "idle_pin = \"reset\"\n"}}},
         "SLOT2 PowerOnRst&nPowerOnRst pin active Error!\n"},
        {"first start pin idle",
         {.slots = 2, .slot = {{2, "idle_pin = \"start1\"\n"}}},
         "SLOT2 nStart pin active Error!\n"},
        {"second start pin idle",
         {.slots = 2, .slot = {{2, "idle_pin = \"start2\"\n"}}},
         "SLOT2 nStart pin active Error!\n"},
        // Nine signals of ten: that slot and every later one fail.
        {"dropped interrupt pulse",
         {.slots = 4, .slot = {{3, "drop_pulse = 4\n"}}},
         "SLOT3 Interrupt error\nSLOT4 Interrupt error\n"},
        {"tick counter stepping back",
         {.slots = 2, .backplane = "tick_step_back = 12\n"},
         "tickcount error\n"},
        // The trigger pin is not part of the main sequence.
        {"trigger pin stuck", {.slots = 2, .slot = {{2, "trigger_pin = \"stuck_high\"\n"}}}, ""},
    };
    TempDir dir;
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = slotbus(fixture_scenario(dir, c.controller));
        EXPECT_EQ(o.out, c.out);
        int lines = 0;
        for (const char ch : c.out)
            lines += ch == '\n';
        EXPECT_EQ(o.status, lines) << o.err;
    }
}

TEST(SlotbusTest, FaultyExampleFindsEveryFault)
{
    const Outcome o = slotbus(examples("fixtures-faulty.toml"));
    EXPECT_EQ(o.out, "Slot3 data bus error!\nSlot3 data bus error!\nSlot3 data bus error!\n"
                     "Slot3 data bus error!\n"
                     "SLOT5 Interrupt error\nSLOT6 Interrupt error\n"
                     "SLOT7 PowerOnRst&nPowerOnRst pin active Error!\nSLOT7 Interrupt error\n"
                     "SLOT8 Interrupt error\ntickcount error\n");
    EXPECT_EQ(o.status, 10) << o.err;
}

TEST(SlotbusTest, MissingBackplaneEndsWith255)
{
    TempDir dir;
    const Outcome o = slotbus(fixture_scenario(dir, {.backplane = "missing = true\n"}));
    EXPECT_EQ(o.out, "Open Slot fail!\n");
    EXPECT_EQ(o.status, 255);
}

// A run that tests no module slot fails: one line on standard error, one
// error in the status. The tick counter is still tested and its errors
// count too.
TEST(SlotbusTest, ARunThatTestsNoSlotFails)
{
    TempDir dir;
    const std::string no_count = "slotbus_test: no slot tested: ./slot_tally gave no slot count\n";
    struct Case {
        std::string what;
        FixtureController controller;
        std::string slot_tally; // a ./slot_tally script in the directory; "" for none
        bool in_sim_bin;        // run beside the real slot_tally instead
        std::string out;
        std::string err_end;
        int status;
    };
    const Case cases[] = {
        {"no ./slot_tally", {}, "", false, "", no_count, 1},
        // A counter that steps back shows that the tick test still ran.
        {"no ./slot_tally, tick counter stepping back",
         {.backplane = "tick_step_back = 3\n", .slot = {{2, "data_bus = \"no_complement\"\n"}}},
         "",
         false,
         "tickcount error\n",
         no_count,
         2},
        {"./slot_tally printing no number",
         {},
         "#!/bin/sh\necho 'open Slot failed!'\n",
         false,
         "",
         no_count,
         1},
        {"a one-slot controller",
         {.slots = 1},
         "",
         true,
         "",
         "slotbus_test: no slot tested: ./slot_tally gave slot count 1; slots 2 and up are "
         "tested\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cwd;
        if (!c.slot_tally.empty())
            ::chmod(cwd.file("slot_tally", c.slot_tally).c_str(), 0755);
        const std::string scenario = fixture_scenario(dir, c.controller);
        const Outcome o = c.in_sim_bin ? slotbus(scenario) : slotbus_in(cwd.path(), scenario);
        EXPECT_EQ(o.out, c.out);
        EXPECT_TRUE(o.err.ends_with(c.err_end)) << o.err;
        EXPECT_EQ(o.status, c.status) << o.err;
    }
}

TEST(SlotbusTest, ASlotTallyThatCannotBeStartedFails)
{
    // One descriptor left free: enough to load the program, not for a pipe.
    const std::string script = "cd '" + sim_bin +
                               "' && i=0; while [ -e /proc/$$/fd/$i ]; do i=$((i + 1)); done; "
                               "ulimit -n $((i + 1)) && exec ./slotbus_test";
    const Outcome o = under_pacsim(examples("fixtures.toml"), {"/bin/sh", "-c", script});
    EXPECT_EQ(o.out, "popen() error!\n");
    EXPECT_TRUE(o.err.ends_with("slotbus_test: no slot tested: ./slot_tally could not be "
                                "started\n"))
        << o.err;
    EXPECT_EQ(o.status, 1) << o.err;
}

} // namespace

namespace {

// The three slot tests slotbus_test does not run itself, called one at a time
// by a program that opens slots 9 and SLOT as the tool does.
const std::string slotbus_extra = std::string(TEST_BIN_DIR) + "/slotbus_extra";

TEST(SlotbusExtraTests, ModuleNameComesBackThroughComPort1)
{
    // The remote module on COM 1 answers with the name of the slot selected.
    const Outcome o = under_pacsim(examples("fixtures.toml"), {slotbus_extra, "name", "3"});
    EXPECT_EQ(o.out, "cmp  4045-S2\n4045-S2\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(SlotbusExtraTests, NoReplyCountsAsAnEmptyName)
{
    // No serial module behind COM 1: nothing comes back, and nothing past the
    // cleared reply buffer is read.
    TempDir dir;
    const Outcome o = under_pacsim(fixture_scenario(dir, {}), {slotbus_extra, "name", "3"});
    EXPECT_EQ(o.out, "cmp  4045-S2\n\nSLOT3 Module name error!\n");
    EXPECT_EQ(o.status, 1) << o.err;
}

TEST(SlotbusExtraTests, TriggerPinOnAndOff)
{
    TempDir dir;
    const struct {
        std::string fault;
        std::string out;
    } cases[] = {
        {"", ""},
        {"trigger_pin = \"stuck_low\"\n", "SLOT4 trigger pin on error!\n"},
        {"trigger_pin = \"stuck_high\"\n", "SLOT4 trigger pin off error!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        const Outcome o = under_pacsim(fixture_scenario(dir, {.slot = {{4, c.fault}}}),
                                       {slotbus_extra, "trigger", "4"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.out.empty() ? 0 : 1) << o.err;
    }
}

TEST(SlotbusExtraTests, SixteenBitBusPrintsWhatEachWordReadsBack)
{
    const Outcome o = under_pacsim(examples("fixtures.toml"), {slotbus_extra, "word", "2"});
    EXPECT_EQ(o.out, "SLOT2\nres is 0x1234\nres is 0x4321\nres is 0x5a5a\nres is 0xa5a5\n"
                     "res is 0x5aa5\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

} // namespace

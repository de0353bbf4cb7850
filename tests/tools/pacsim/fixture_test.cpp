// The test fixtures and the backplane's timer served by pacsim: real
// signals to real processes, what `pacsim show` tells, and the scenario keys.
#include "support/files.h"
#include "support/fixture_scenario.h"
#include "support/process.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

// The helper program is built next to the tests and found through TEST_BIN_DIR.
const std::string client = std::string(TEST_BIN_DIR) + "/interrupt_client";

TEST(PacsimFixture, TimerSignalsSlot10sProcessUntilStopped)
{
    // The client arms the backplane timer, waits for five SIGALRMs, and stops the timer. It
    // succeeds only if no signal comes in the 50 ms after the stop.
    ServedPacsim served(examples("fixtures.toml"));
    const Outcome o = served.run({client, "timer"});
    EXPECT_EQ(o.out, "signals seen, none after the stop\n");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string shown = served.pacsim({"show"}).out;
    // Only the start of the line is matched, so whatever show prints after "stopped, " is not
    // checked here.
    EXPECT_NE(shown.find("backplane timer: stopped, "), std::string::npos) << shown;
}

TEST(PacsimFixture, EachInterruptPulseDeliversExactlyOneSignal)
{
    TempDir dir;
    // Only slot 6's fixture gets a fault: it drops its second interrupt pulse, while slot 3 keeps
    // the default behaviour.
    ServedPacsim served(fixture_scenario(dir, {.slot = {{6, "drop_pulse = 2\n"}}}));
    Outcome o = served.run({client, "pulse", "3"});
    // The client prints its signal count after each rising edge, so one signal per pulse gives 1 2
    // 3.
    EXPECT_EQ(o.out, "1 2 3\n");
    EXPECT_EQ(o.status, 0) << o.err;
    o = served.run({client, "pulse", "6"}); // the second pulse is lost
    // Pulse 1 gives count 1, pulse 2 is dropped so the count stays 1, and pulse 3 gives 2. The
    // client compares each count with its pulse number, so it exits 1.
    EXPECT_EQ(o.out, "1 1 2\n");
    EXPECT_EQ(o.status, 1);
    const std::string shown = served.pacsim({"show"}).out;
    // Slot 3's full line shows three pulses and three signals with nothing dropped.
    EXPECT_NE(shown.find("slot 3: 4045 (ID 0x40) pins 0x02, pattern 0x00, word 0x0000, "
                         "interrupt line low, 3 pulses, 3 signals sent, 0 dropped, trigger low, "
                         "0 accesses refused\n"),
              std::string::npos)
        << shown;
    // Slot 6's line is matched from its counts onward, and it ends with the fault that caused the
    // drop.
    EXPECT_NE(shown.find("3 pulses, 2 signals sent, 1 dropped, trigger low, 0 accesses refused "
                         "(faults: drops interrupt pulse 2)\n"),
              std::string::npos)
        << shown;
}

TEST(PacsimFixture, ScenarioValuesThatCannotTakeEffectAreRefused)
{
    struct Case {
        FixtureController controller;
        std::string error; // the end of pacsim's one line
    };
    // Each case is a value pacsim could parse but not model: an unknown option, a zero count,
    // registers the program writes rather than stored ones, and a timer limit that conflicts with
    // a timer that never interrupts.
    const Case cases[] = {
        {{.slot = {{2, "data_bus = \"inverted\"\n"}}}, "expected \"no_complement\""},
        {{.slot = {{2, "timer_pin = \"stuck\"\n"}}}, "expected \"stuck_low\" or \"stuck_high\""},
        {{.slot = {{2, "idle_pin = \"start3\"\n"}}},
         "expected \"reset\", \"start1\" or \"start2\""},
        {{.slot = {{2, "drop_pulse = 0\n"}}}, "1 to 1000000000"},
        {{.slot = {{2, "registers = { 0x555 = 3 }\n"}}},
         "registers 2, 0x555 and 0x2AA hold what a program writes, not a stored value"},
        {{.slot = {{2, "registers = { 7 = 3 }\n"}}},
         "the test fixture has no register 7, not a stored value"},
        {{.backplane = "timer_fault = \"slow\"\n"}, "expected \"no_interrupts\""},
        {{.backplane = "timer_limit = 0\n"}, "1 to 1000000000"},
        {{.backplane = "timer_fault = \"no_interrupts\"\ntimer_limit = 5\n"},
         "a limit cannot take effect"},
        {{.backplane = "tick_step_back = 0\n"}, "1 to 1000000000"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        const std::string scenario = fixture_scenario(dir, c.controller);
        const Outcome o = under_pacsim(scenario, {"/bin/true"});
        // Prints the whole scenario with any failure in this iteration, since each case rewrites
        // the same file.
        SCOPED_TRACE(read_file(scenario));
        EXPECT_EQ(o.status, 2);
        EXPECT_TRUE(o.err.starts_with("pacsim: " + scenario)) << o.err;
        // Appending "\n" checks that the expected text ends pacsim's error line.
        EXPECT_NE(o.err.find(c.error + "\n"), std::string::npos) << o.err;
    }
    // A fixture's key on another module.
    const std::string other =
        dir.file("other.toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
                                   "\"\n[slot.2]\nmodule = 4057\ndrop_pulse = 3\n");
    // drop_pulse is a fixture key, so it is refused on slot 2 when that slot holds module 4057.
    const Outcome o = under_pacsim(other, {"/bin/true"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("the module in this slot is not a test fixture 4045\n"), std::string::npos)
        << o.err;
}

} // namespace

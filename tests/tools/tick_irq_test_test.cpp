// tick_irq_test as a whole program under pacsim, counting the backplane
// timer's interrupts delivered through slot 10.
#include "support/files.h"
#include "support/fixture_scenario.h"
#include "support/process.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <regex>

using namespace slotio_test;

namespace {

const std::string tick_irq_test = std::string(TOOLS_BIN_DIR) + "/tick_irq_test";

// The tool leaves its loop at the count, then stops the timer: interrupts
// that come in between are counted too. A timer that stops by itself after
// the count makes the status exact.
TEST(TickIrqTest, EndsWithTheCountModulo500)
{
    struct Case {
        std::string count;
        int status;
    };
    const Case cases[] = {{"100", 100}, {"1", 1}, {"300", 44}, {"600", 100}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        const std::string scenario =
            fixture_scenario(dir, {.backplane = "timer_limit = " + c.count + "\n"});
        const Outcome o = under_pacsim(scenario, {tick_irq_test, c.count});
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.status, c.status) << o.err;
    }
}

// Without a limit the timer runs until the tool stops it; every signal the
// model sent was counted by the tool, none twice and none lost.
TEST(TickIrqTest, CountsEverySignalTheTimerSent)
{
    ServedPacsim served(examples("fixtures.toml"));
    const Outcome o = served.run({tick_irq_test, "100"});
    EXPECT_EQ(o.out, "");
    ASSERT_GE(o.status, 100) << o.err;
    ASSERT_LT(o.status, 200); // only a few arrive between the loop's end and the stop
    const Outcome shown = served.pacsim({"show"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(shown.out, m,
                                  std::regex("backplane timer: stopped, ([0-9]+) interrupts sent")))
        << shown.out;
    EXPECT_EQ(std::stoi(m[1]), o.status);
}

TEST(TickIrqTest, ZeroStartsAndStopsTheTimerAtOnce)
{
    TempDir dir;
    // A timer that takes the set-up but never interrupts: the status is
    // exactly 0, and the tool does not wait for one.
    const std::string scenario =
        fixture_scenario(dir, {.backplane = "timer_fault = \"no_interrupts\"\n"});
    ServedPacsim served(scenario);
    const Outcome o = served.run({tick_irq_test, "0"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string shown = served.pacsim({"show"}).out;
    EXPECT_NE(shown.find("backplane timer: stopped, 0 interrupts sent"), std::string::npos)
        << shown;
}

TEST(TickIrqTest, AnythingButOneCountGivesTheUsageLine)
{
    const std::vector<std::vector<std::string>> args = {{}, {"100", "5"}, {"-5"}, {"abc"}};
    for (const auto &a : args) {
        std::vector<std::string> argv = {tick_irq_test};
        argv.insert(argv.end(), a.begin(), a.end());
        const Outcome o = under_pacsim(examples("fixtures.toml"), argv);
        EXPECT_EQ(o.out, "Usage: ./tick_irq_test 100\n") << argv.size();
        EXPECT_EQ(o.status, 255);
    }
}

TEST(TickIrqTest, DeviceFailures)
{
    struct Case {
        std::string more;
        std::string out;
    };
    const Case cases[] = {
        {"[interrupt]\nmissing = true\n", "open Slot 10 failed!\n"},
        {"[interrupt]\nfailing = true\n", "FAILURE?\nFailure of signal condiction.\n"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.more);
        const Outcome o =
            under_pacsim(fixture_scenario(dir, {.more = c.more}), {tick_irq_test, "5"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 255);
    }
    const Outcome o = under_pacsim(fixture_scenario(dir, {.backplane = "missing = true\n"}),
                                   {tick_irq_test, "5"});
    EXPECT_EQ(o.out, "open Slot 9 failed!\n");
    EXPECT_EQ(o.status, 255);
}

} // namespace

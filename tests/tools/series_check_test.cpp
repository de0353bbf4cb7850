// series_check as a whole program on simulated controllers: what it prints,
// its exit status, and the login service stopped and started again.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace slotio_test;

namespace {

const std::string series_check = std::string(TOOLS_BIN_DIR) + "/series_check";

// A Geode controller whose DIP switch reads `dip`.
std::string scenario_with_dip(const TempDir &dir, int dip)
{
    return dir.file("dip.toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
                                    "\"\n[backplane]\nregisters = { 1 = " + std::to_string(dip) +
                                    ", 35 = 7 }\n");
}

// series_check run in `dir` (where the query program is looked for), then
// the stand-in systemctl's record of what it was asked, on standard error.
Outcome run_in(const TempDir &dir, const std::string &scenario)
{
    const std::string script = "cd '" + dir.path() + "' && '" + series_check +
                               "'; s=$?; cat \"$PACSIM_ROOT/pacsim/systemctl.log\" >&2 "
                               "2>/dev/null; exit $s";
    return under_pacsim(scenario, {"/bin/sh", "-c", script});
}

// A query program in the current directory. Its standard output goes to
// /dev/null, as the tool's command line says, so whatever it answers never
// reaches the tool.
void place_query_program(const TempDir &dir)
{
    const std::string p = dir.file("485_send_read", "#!/bin/sh\nprintf '!026230\\r\\n'\n");
    ::chmod(p.c_str(), 0755);
}

TEST(SeriesCheck, DecidesByTheDipSwitchWhenNoReplyArrives)
{
    struct Case {
        int dip;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {0x3C, "PAC is 4000\n", 4}, {0xFF, "PAC is 5000\n", 5}, {0, "PAC is 5000\n", 5},
        {1, "PAC is 4000\n", 4},    {0xFE, "PAC is 4000\n", 4},
    };
    TempDir dir;
    place_query_program(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE("DIP " + std::to_string(c.dip));
        const Outcome o = run_in(dir, scenario_with_dip(dir, c.dip));
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
        // The login service on the serial port is stopped for the query and
        // started again.
        EXPECT_EQ(o.err, "stop user@example.com\nstart user@example.com\n");
    }
}

TEST(SeriesCheck, AQueryProgramThatIsMissingLeavesTheDecisionToTheSwitch)
{
    TempDir dir;
    const Outcome o = run_in(dir, scenario_with_dip(dir, 0x3C));
    EXPECT_EQ(o.out, "PAC is 4000\n");
    EXPECT_EQ(o.status, 4);
    EXPECT_NE(o.err.find("stop user@example.com\nstart user@example.com\n"), std::string::npos)
        << o.err;
}

TEST(SeriesCheck, MissingBackplaneDeviceRunsNoCommand)
{
    TempDir dir;
    const std::string scenario = std::string(TEST_SCENARIO_DIR) + "/no-backplane.toml";
    const Outcome o = run_in(dir, scenario);
    EXPECT_EQ(o.out, "open Slot failed!\n");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, ""); // systemctl was never asked
}

TEST(SeriesCheck, WithoutPacsimTheBackplaneIsMissing)
{
    const Outcome o = run_program({series_check, "ignored"}, {no_pacsim_socket()});
    EXPECT_EQ(o.out, "open Slot failed!\n");
    EXPECT_EQ(o.status, 255);
}

} // namespace

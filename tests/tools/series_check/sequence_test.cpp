// series_check's sequence against the in-process controller: the commands
// in their order, and what happens when one of them cannot be started.
#include "slot/request.h"
#include "support/sim_fixture.h"

#include "series_check/series_check.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

constexpr const char *stop = "systemctl stop user@example.com > /dev/null";
constexpr const char *query = "./485_send_read A1 > /dev/null";
constexpr const char *start_again = "systemctl start user@example.com > /dev/null";

TEST(SeriesOf, TheNameReplyDecidesBeforeTheSwitch)
{
    struct Case {
        const char *reply;
        int dip;
        int series;
    };
    const Case cases[] = {
        {"!026230\r", 0x3C, 5}, {"!026230", 0x3C, 5}, {"!02623", 0x3C, 4}, {"!026231\r", 0x3C, 4},
        {"", 0x3C, 4},          {"", 0, 5},           {"", 255, 5},        {"", 1, 4},
        {"", 254, 4},           {"", 256, 4},         {"", -1, 4},         {"!026230", 0, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(series_check::series_of(c.reply, c.dip), c.series)
            << '"' << c.reply << "\" DIP " << c.dip;
}

class SeriesCheckSequence : public SimTest {
  protected:
    void SetUp() override
    {
        SimTest::SetUp();
        controller.board.cpuinfo = cpuinfo("geode");
        controller.device(9).set(1, 0x3C);
        start();
    }

    // The tool's commands go through the library's seam, where the
    // in-process controller records them and can refuse to start them.
    int run_capturing(std::string &out)
    {
        testing::internal::CaptureStdout();
        const int status = series_check::run({slotio::os::popen, slotio::os::pclose});
        out = testing::internal::GetCapturedStdout();
        return status;
    }
};

TEST_F(SeriesCheckSequence, StopsTheLoginServiceQueriesAndStartsItAgain)
{
    std::string out;
    EXPECT_EQ(run_capturing(out), 4);
    EXPECT_EQ(out, "PAC is 4000\n");
    EXPECT_EQ(sim().commands, (std::vector<std::string>{stop, query, start_again}));
    // The DIP switch is one read of the backplane, which is closed again.
    ASSERT_EQ(sim().trace.size(), 1u);
    EXPECT_EQ(sim().trace[0].slot, 9);
    EXPECT_EQ(sim().trace[0].sent[6], 1u);
    EXPECT_EQ(slotio::slot_fd[9], slotio::not_open);
}

TEST_F(SeriesCheckSequence, ACommandThatCannotStartEndsWithStatusZero)
{
    struct Case {
        int commands_that_start;
        std::string out;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        // The stop command: nothing else runs.
        {0, "popen() error!\n", {stop}},
        // The query: the login service is started again all the same.
        {1, "popen() error!\n", {stop, query, start_again}},
        // The start command: the query's (empty) reply was printed already.
        {2, "popen() error!\n", {stop, query, start_again}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands_that_start);
        sim().clear();
        sim().commands_that_start = c.commands_that_start;
        std::string out;
        EXPECT_EQ(run_capturing(out), 0);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(sim().commands, c.commands);
    }
}

TEST_F(SeriesCheckSequence, MissingBackplaneDeviceEndsWithMinusOne)
{
    controller.set_missing(9, true);
    std::string out;
    EXPECT_EQ(run_capturing(out), -1);
    EXPECT_EQ(out, "open Slot failed!\n");
    EXPECT_TRUE(sim().commands.empty());
}

} // namespace

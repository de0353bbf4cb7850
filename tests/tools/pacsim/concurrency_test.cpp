// A program under pacsim behaves as on the controller when it forks, takes
// signals and runs threads: every flow gets its own answers. And a pacsim
// that is stopped stops its command too, and takes its devices along.
#include "support/files.h"
#include "support/process.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>

using namespace slotio_test;

namespace {

const std::string concurrent_client = std::string(TEST_BIN_DIR) + "/concurrent_client";
const std::string slot_client = std::string(TEST_BIN_DIR) + "/slot_client";
const std::string scenario = std::string(SIM_SCENARIO_DIR) + "/concurrency.toml";

std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct Case {
    std::vector<std::string> args; // of concurrent_client
    std::vector<std::string> lines; // what it prints, in any order
};

// The flows read module IDs, the slot count register, an I2C EEPROM, an SPI
// MRAM and a remote module on COM 1 at once; every answer is checked.
const Case cases[] = {
    // A forked child uses the descriptors it inherited while the parent uses
    // its own; then it closes its copies and the parent's still work.
    {{"fork", "3000", "backplane", "slot1"},
     {"child slot1: 3000 right", "parent after the child closed backplane: 1 right",
      "parent after the child closed slot1: 1 right", "parent backplane: 3000 right"}},
    {{"fork", "300", "slot2", "i2c"},
     {"child i2c: 300 right", "parent after the child closed i2c: 1 right",
      "parent after the child closed slot2: 1 right", "parent slot2: 300 right"}},
    {{"fork", "300", "spi", "slot3"},
     {"child slot3: 300 right", "parent after the child closed slot3: 1 right",
      "parent after the child closed spi: 1 right", "parent spi: 300 right"}},
    {{"fork", "40", "slot4", "com"},
     {"child com: 40 right", "parent after the child closed com: 1 right",
      "parent after the child closed slot4: 1 right", "parent slot4: 40 right"}},
    // A signal handler's request comes between another's request and its
    // answer, many times over.
    {{"signal", "4000", "backplane", "slot2"},
     {"handler slot2: right every time", "main backplane: 4000 right"}},
    {{"signal", "500", "i2c", "slot1"}, {"handler slot1: right every time", "main i2c: 500 right"}},
    {{"signal", "500", "spi", "slot3"}, {"handler slot3: right every time", "main spi: 500 right"}},
    {{"signal", "30", "com", "backplane"},
     {"handler backplane: right every time", "main com: 30 right"}},
    {{"threads", "2000", "slot1", "slot2", "slot3", "backplane"},
     {"thread backplane: 2000 right", "thread slot1: 2000 right", "thread slot2: 2000 right",
      "thread slot3: 2000 right"}},
    {{"threads", "300", "i2c", "spi", "slot4", "backplane"},
     {"thread backplane: 300 right", "thread i2c: 300 right", "thread slot4: 300 right",
      "thread spi: 300 right"}},
    {{"threads", "30", "com", "slot1"}, {"thread com: 30 right", "thread slot1: 30 right"}},
};

TEST(ConcurrentFlows, EachGetsItsOwnAnswers)
{
    for (const Case &c : cases) {
        std::vector<std::string> argv = {concurrent_client};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        const Outcome o = under_pacsim(scenario, argv);
        EXPECT_EQ(sorted_lines(o.out), c.lines) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The pid a program printed first as "pid N ...".
pid_t printed_pid(const std::string &seen)
{
    return seen.starts_with("pid ") ? static_cast<pid_t>(std::atoi(seen.c_str() + 4)) : -1;
}

TEST(StoppingPacsim, ItsCommandSeesFailedRequestsAtOnceAndBothEnd)
{
    // The command ignores the signal: its reads fail from the moment pacsim
    // stops serving, and it ends on its own well before it would be killed.
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        Running run = start_program(
            {PACSIM_BIN, "run", examples("geode.toml"), "--", slot_client, "until-gone"});
        std::string seen;
        ASSERT_TRUE(read_lines(run, seen, 1, 30000)) << seen;
        const pid_t command = printed_pid(seen);
        ASSERT_GT(command, 0) << seen;
        ::kill(run.pid, signo);
        const Outcome o = finish_program(run, 30000);
        EXPECT_EQ(o.out, "pacsim gone: 100 more reads failed\n");
        EXPECT_EQ(o.err,
                  "slotio: pacsim closed the connection; the devices opened so far fail from now "
                  "on\n");
        EXPECT_EQ(o.status, 0); // the command's own status
        EXPECT_TRUE(process_gone(command));
    }
}

TEST(StoppingPacsim, ACommandThatWillNotEndIsKilled)
{
    Running run = start_program({PACSIM_BIN, "run", examples("geode.toml"), "--", "/bin/sh", "-c",
                                 "trap '' TERM; echo \"pid $$ waiting\"; while :; do sleep 1; "
                                 "done"});
    std::string seen;
    ASSERT_TRUE(read_lines(run, seen, 1, 30000)) << seen;
    const pid_t command = printed_pid(seen);
    ASSERT_GT(command, 0) << seen;
    ::kill(run.pid, SIGTERM);
    const Outcome o = finish_program(run, 30000);
    EXPECT_EQ(o.status, 128 + SIGKILL);
    EXPECT_TRUE(process_gone(command));
}

TEST(StoppingPacsim, ACommandThatEndsOnTheSignalGivesItsStatus)
{
    Running run = start_program({PACSIM_BIN, "run", examples("geode.toml"), "--", "/bin/sh", "-c",
                                 "echo \"pid $$ waiting\"; exec sleep 600"});
    std::string seen;
    ASSERT_TRUE(read_lines(run, seen, 1, 30000)) << seen;
    const pid_t command = printed_pid(seen);
    ::kill(run.pid, SIGTERM);
    const Outcome o = finish_program(run, 30000);
    EXPECT_EQ(o.status, 128 + SIGTERM);
    EXPECT_TRUE(process_gone(command));
}

} // namespace

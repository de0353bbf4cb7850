// The simulated drivers decide a request the same way whether the
// in-process seam or pacsim's server carries it: one sequence of library
// calls through both gives the same trace, line for line.
#include "sequence.h"

#include "os/os.h"
#include "sim/inproc/inproc.h"
#include "sim/pacsim/scenario.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/trace_lines.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace slotio_test;

namespace {

const std::string scenario = std::string(DRIVER_TEST_DIR) + "/controller.toml";

// What the drivers decided, without the models' own notes ("board: ...",
// "slot N: ...") that only pacsim's trace carries.
std::vector<std::string> driver_lines(const std::string &text)
{
    static const std::regex note("^(board|slot [0-9]+): .*");
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!std::regex_match(line, note))
            out.push_back(line);
    return out;
}

// The program opens the SPI memory itself, when it comes to it.
int open_spi_here() { return slotio::os::open("/dev/spidev0.0", O_RDWR); }

std::vector<std::string> in_process()
{
    pacsim::Controller controller;
    pacsim::apply(pacsim::load_scenario(scenario), controller);
    pacsim::InProcess sim(controller);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    driver_sequence(open_spi_here);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    std::string text;
    for (const std::string &line : sim.lines)
        text += line + "\n";
    return driver_lines(text);
}

std::vector<std::string> under_pacsim()
{
    TempDir dir;
    const std::string trace = dir / "trace.txt";
    const Outcome o = run_program(
        bounded({PACSIM_BIN, "run", "--trace", trace, scenario, "--", "/bin/sh", "-c",
                 std::string("exec ") + SEQUENCE_CLIENT + " \"$PACSIM_ROOT/dev/spidev0.0\""},
                60, 512));
    EXPECT_EQ(o.status, 0) << o.err;
    const pid_t pid = o.out.starts_with("pid ") ? std::atoi(o.out.c_str() + 4) : -1;
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    return driver_lines(lines_of(text.str(), pid));
}

TEST(DriverTrace, InProcessAndPacsimDecideAlikeLineForLine)
{
    const std::vector<std::string> here = in_process();
    const std::vector<std::string> there = under_pacsim();
    // Every driver takes part.
    for (const char *seen :
         {"open /dev/slot9 ", "/dev/watchdog WDIOC_KEEPALIVE", "i2c-0 0x50 SMBUS_",
          "spidev0.0 SPI_IOC_MESSAGE", "iopl 3 -> ok", "SLOT_READ_REG", "SLOT_WRITE_REG"}) {
        bool found = false;
        for (const std::string &line : here)
            found = found || line.find(seen) != std::string::npos;
        EXPECT_TRUE(found) << seen;
    }
    ASSERT_EQ(here.size(), there.size());
    for (size_t i = 0; i < here.size(); ++i)
        EXPECT_EQ(here[i], there[i]) << "line " << i + 1;
}

} // namespace

// One binary of each program, linked with libslotio.so.0, on the three builds
// of the library: the controller's (found by default), pacsim's (under
// `pacsim run`) and the tracing one (under slotio-trace).
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

const std::string bin = TOOLS_BIN_DIR;
const std::string slotio_trace = bin + "/slotio-trace";
// The controller's build: no LD_LIBRARY_PATH, the program's own RUNPATH.
const std::string controller_build = "LD_LIBRARY_PATH=";

// `pacsim run SCENARIO -- PROGRAM...` started with no LD_LIBRARY_PATH: what
// the program loads, pacsim run chose.
Outcome pacsim_run(const std::string &scenario, const std::vector<std::string> &program)
{
    std::vector<std::string> argv = {PACSIM_BIN, "run", scenario, "--"};
    argv.insert(argv.end(), program.begin(), program.end());
    return run_program(argv, {controller_build});
}

TEST(SharedLibrary, OneSlotctlReadsPacsimAndFailsWithoutADevice)
{
    const Outcome on_pacsim = pacsim_run(examples("e38.toml"), {bin + "/slotctl", "info"});
    EXPECT_EQ(on_pacsim.status, 0) << on_pacsim.err;
    EXPECT_NE(on_pacsim.out.find("DIP switch: 0x3c\n"), std::string::npos) << on_pacsim.out;

    // The same file on the controller's build: this machine has no
    // /dev/slot0, and slotctl says so.
    const Outcome on_controller = run_program({bin + "/slotctl", "info"}, {controller_build});
    EXPECT_EQ(on_controller.status, 1);
    EXPECT_EQ(on_controller.out, "");
    EXPECT_NE(on_controller.err.find("/dev/slot0"), std::string::npos) << on_controller.err;
}

TEST(SharedLibrary, AProgramThatLoadsTheLibraryAtRunTimeRunsOnPacsim)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "python3 cannot load an AddressSanitizer build of the library; "
                    "the default build runs this test";
#endif
    // Python's ctypes opens libslotio.so.0 with dlopen, by its SONAME.
    const std::string script = "import ctypes\n"
                               "slotio = ctypes.CDLL('libslotio.so.0')\n"
                               "print(slotio.Open_Slot(9), slotio.GetDIPswitch())\n";
    const Outcome o = pacsim_run(examples("e38.toml"), {"/usr/bin/python3", "-c", script});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "0 60\n");
}

TEST(SlotioTrace, PrintsEveryRequestOfAnUnmodifiedProgram)
{
    // fetch_id without a controller: the open of slot 0 fails, and the trace
    // shows it with the reason before fetch_id's own line.
    const Outcome plain = run_program({bin + "/fetch_id"}, {controller_build});
    const Outcome traced = run_program({slotio_trace, bin + "/fetch_id"}, {controller_build});
    EXPECT_EQ(traced.status, plain.status);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_NE(traced.err.find(": open /dev/slot0 O_RDWR -> "), std::string::npos) << traced.err;
    EXPECT_EQ(plain.err.find("open /dev/slot0"), std::string::npos) << plain.err;
    EXPECT_EQ(traced.err.rfind("pid ", 0), 0u) << traced.err;
}

TEST(SlotioTrace, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    const Case cases[] = {
        {{}, 2, "slotio-trace: missing the command to run\nUsage: slotio-trace COMMAND"},
        {{"--"}, 2, "slotio-trace: missing the command to run\n"},
        {{"-x"}, 2, "slotio-trace: unknown option -x\n"},
        {{"--help"}, 0, ""},
        {{"/nonexistent/program"}, 127, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {slotio_trace};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome o = run_program(argv);
        SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(o.err.substr(0, c.err_start.size()), c.err_start);
    }
    const Outcome version = run_program({slotio_trace, "--version"});
    EXPECT_EQ(version.out, std::string("slotio-trace ") + SLOTIO_PROJECT_VERSION + "\n");
    const Outcome help = run_program({slotio_trace, "--help"});
    EXPECT_EQ(help.out.rfind("Usage: slotio-trace COMMAND [ARG...]\n", 0), 0u) << help.out;
}

} // namespace

// fetch_id as a whole program on simulated controllers.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

const std::string fetch_id = std::string(SIM_BIN_DIR) + "/fetch_id";

const std::string help = "Read Serial Number.\n"
                         "-h,     display this help and exit\n"
                         "-v,     appear used lib version\n"
                         "-s,     support Norvik platform\n";

// A board of the examples with the controller's extra keys.
std::string scenario(const TempDir &dir, const std::string &cpu, const std::string &controller)
{
    return dir.file(cpu + ".toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/" + cpu + ".txt") +
                                       "\"\n[controller]\n" + controller);
}

TEST(FetchId, PrintsTheSerialNumber)
{
    TempDir dir;
    struct Case {
        std::string cpu, serial, out;
    };
    const Case cases[] = {
        {"geode", "[0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF]",
         "serial number = 1 23 45 67 89 ab cd ef \n"},
        {"z520", "[0, 0, 0, 0, 0, 0, 0, 0]", "serial number = 0 0 0 0 0 0 0 0 \n"},
        {"e38", "[255, 16, 15, 1, 0, 128, 127, 10]", "serial number = ff 10 f 1 0 80 7f a \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpu);
        const Outcome o = under_pacsim(scenario(dir, c.cpu, "serial = " + c.serial + "\n"),
                                       {fetch_id, "not-an-option"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 0);
    }
}

TEST(FetchId, OptionsLookAtTheFirstOnly)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-h"}, help},
        {{"--help", "-v"}, help},
        {{"-v", "-h"}, "SDK version = " SLOTIO_PROJECT_VERSION " \n"},
        {{"--version"}, "SDK version = " SLOTIO_PROJECT_VERSION " \n"},
        {{"-s"}, "Support VK-1A, VK-2A, VK-3A\n"},
        {{"--support"}, "Support VK-1A, VK-2A, VK-3A\n"},
        {{"-sh"}, "Support VK-1A, VK-2A, VK-3A\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {fetch_id};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // No controller at all: an option never opens the device.
        const Outcome o = run_program(argv, {no_pacsim_socket()});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

TEST(FetchId, AnUnknownOptionGetsGetoptsDiagnosticAndTheTryLine)
{
    for (const std::string arg : {"-x", "--colour"}) {
        SCOPED_TRACE(arg);
        const Outcome o = run_program({fetch_id, arg, "-h"}, {no_pacsim_socket()});
        EXPECT_EQ(o.out, "Try `fetch_id -h' for more information.\n");
        EXPECT_NE(o.err.find(arg == "-x" ? "invalid option -- 'x'" : "unrecognized option"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.status, 0);
    }
}

TEST(FetchId, ControllerDeviceMissing)
{
    const Outcome o = run_program({fetch_id}, {no_pacsim_socket()});
    EXPECT_EQ(o.out, "open Slot failed!\n");
    EXPECT_EQ(o.status, 255);
    TempDir dir;
    const Outcome m = under_pacsim(scenario(dir, "geode", "missing = true\n"), {fetch_id});
    EXPECT_EQ(m.out, "open Slot failed!\n");
    EXPECT_EQ(m.status, 255);
}

TEST(FetchId, ABoardWithoutASerialNumberPathPrintsTheMessageAndZeros)
{
    TempDir dir;
    const std::string cpu = dir.file("cpu.txt", "processor\t: 0\nmodel name\t: Unknown CPU\n");
    const std::string file = dir.file("unknown.toml", "[board]\ncpuinfo = \"" + cpu + "\"\n");
    const Outcome o = under_pacsim(file, {fetch_id});
    EXPECT_EQ(o.out, "API Fetch_ID() not support currently Norvik\n"
                     "serial number = 0 0 0 0 0 0 0 0 \n");
    EXPECT_EQ(o.status, 0);
}

} // namespace

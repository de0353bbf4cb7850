// fetch_id as a whole program on simulated controllers.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

// The tool under test, built in the tools binary directory.
const std::string fetch_id = std::string(TOOLS_BIN_DIR) + "/fetch_id";

// The tool's help text, compared byte for byte with its own wording.
const std::string help = "Read Serial Number.\n"
                         "-h,     display this help and exit\n"
                         "-v,     appear used lib version\n"
                         "-s,     support Norvik platform\n";

// A board of the examples with the controller's extra keys.
std::string scenario(const TempDir &dir, const std::string &cpu, const std::string &controller)
{
    // Each call rewrites <cpu>.toml in `dir`, pointing cpuinfo at the example board and appending
    // `controller` as the [controller] section's keys.
    return dir.file(cpu + ".toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/" + cpu + ".txt") +
                                       "\"\n[controller]\n" + controller);
}

TEST(FetchId, PrintsTheSerialNumber)
{
    TempDir dir;
    struct Case {
        std::string cpu, serial, out;
    };
    // Each byte prints in lowercase hex without leading zeros and with a trailing space: 0x01
    // gives "1", 255 gives "ff", 10 gives "a".
    const Case cases[] = {
        {"geode", "[0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF]",
         "serial number = 1 23 45 67 89 ab cd ef \n"},
        {"z520", "[0, 0, 0, 0, 0, 0, 0, 0]", "serial number = 0 0 0 0 0 0 0 0 \n"},
        {"e38", "[255, 16, 15, 1, 0, 128, 127, 10]", "serial number = ff 10 f 1 0 80 7f a \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpu);
        // An argument without a leading dash is no option, so the serial number is read as with no
        // arguments.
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
    // Only the first option acts: "--help -v" prints help, "-v -h" the version, and the bundled
    // "-sh" acts as -s.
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
    // The -h after the unknown option is never reached: the try line goes to standard output and
    // the status stays 0.
    for (const std::string arg : {"-x", "--colour"}) {
        SCOPED_TRACE(arg);
        const Outcome o = run_program({fetch_id, arg, "-h"}, {no_pacsim_socket()});
        EXPECT_EQ(o.out, "Try `fetch_id -h' for more information.\n");
        // getopt words its diagnostic differently for an unknown short option and an unknown long
        // one.
        EXPECT_NE(o.err.find(arg == "-x" ? "invalid option -- 'x'" : "unrecognized option"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.status, 0);
    }
}

TEST(FetchId, ControllerDeviceMissing)
{
    // The same status 255 comes from a missing socket and from a scenario whose controller is
    // marked missing.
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
    // A cpuinfo that names no known board, so the tool prints the unsupported message and then
    // eight zero bytes.
    const std::string cpu = dir.file("cpu.txt", "processor\t: 0\nmodel name\t: Unknown CPU\n");
    const std::string file = dir.file("unknown.toml", "[board]\ncpuinfo = \"" + cpu + "\"\n");
    const Outcome o = under_pacsim(file, {fetch_id});
    EXPECT_EQ(o.out, "API Fetch_ID() not support currently Norvik\n"
                     "serial number = 0 0 0 0 0 0 0 0 \n");
    EXPECT_EQ(o.status, 0);
}

} // namespace

namespace {

// The R3600 board without the PCI device reads its serial number from the
// DS2502 on its 1-Wire line; a chip whose CRC fails gives 0xAA eight times.
TEST(FetchId, ReadsThe1WireChipOnTheR3600BoardWithoutThePciDevice)
{
    TempDir dir;
    struct Case {
        std::string board_keys, out;
    };
    // The scenario's default chip, a chip of family 0x09 with a given number whose CRC pacsim
    // works out, and a CRC of 0x00 that fails the check.
    const Case cases[] = {
        {"", "serial number = 2 1c b8 1 0 0 0 a2 \n"},
        {"serial_family = 0x09\nserial_number = [0x10, 0x20, 0x30, 0x40, 0x50, 0x60]\n", ""},
        {"serial_crc = 0x00\n", "serial number = aa aa aa aa aa aa aa aa \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.board_keys);
        const std::string path =
            dir.file("r3600.toml", "[board]\ncpuinfo = \"" + examples("cpuinfo/r3600.txt") +
                                       "\"\n" + c.board_keys);
        const Outcome o = under_pacsim(path, {fetch_id});
        // Only the prefix is compared, since the eighth byte is the CRC pacsim computes.
        if (c.out.empty()) // a good ROM of the scenario's own: its CRC is worked out
            EXPECT_EQ(o.out.rfind("serial number = 9 10 20 30 40 50 60 ", 0), 0u) << o.out;
        else
            EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 0) << o.err;
    }
}

} // namespace

// The example application programs, run under pacsim.
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace slotio_test;

namespace {

// Built from the examples' binary directory; the tests below start it either directly or through a
// shell that execs it.
const std::string list_modules = std::string(EXAMPLES_BIN_DIR) + "/list_modules";

TEST(Examples, ListModulesOnTheGeodeController)
{
    const Outcome o = under_pacsim(examples("geode.toml"), {list_modules});
    // The whole standard output is compared, so a changed column width, module name or input value
    // in any slot line fails the test; the last line shows slot 1's output 0 set and cleared
    // again.
    EXPECT_EQ(o.out, "8 module slots\n"
                     "slot 1: 4057 4057    digital output\n"
                     "slot 2: 4051 4051    digital input, inputs 0xf0\n"
                     "slot 3: 4042 4042    digital input, inputs 0x5\n"
                     "slot 4: 4050 4050    digital input/output, inputs 0x1234\n"
                     "slot 5: 4065 4065    digital output\n"
                     "slot 6: 4058 4058    digital input, inputs 0xdeadbeef\n"
                     "slot 7: 4031 4031H   analog input\n"
                     "slot 8: 4052 4052    encoder\n"
                     "slot 1 output 0: 0 -> 1 -> 0\n");
    // Standard error is shown only when the status check fails, to explain the exit.
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Examples, MarkerFileAddedWhilePacsimRunsSelectsThe5000Series)
{
    // The shell creates the 5000-PAC marker under the simulated root while pacsim is already
    // running, then execs list_modules ("$0" is the first word after the script), so the program
    // meets the marker on its first look.
    const Outcome o = under_pacsim(
        examples("geode.toml"),
        {"/bin/sh", "-c", "touch \"$PACSIM_ROOT/usr/local/etc/ostrel/5000-PAC\" && exec \"$0\"",
         list_modules});
    // Only two lines are checked: the 4057 output module now reads 5057, and the 4031H analog
    // input reads 5031 without its suffix.
    EXPECT_NE(o.out.find("slot 1: 5057 5057    digital output\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("slot 7: 5031 5031    analog input\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST(Examples, ListModulesWithoutPacsim)
{
    // With no simulator socket, opening the first slot fails before any module is listed; status 1
    // is the example's own exit code.
    const Outcome o = run_program({list_modules}, {no_pacsim_socket()});
    EXPECT_EQ(o.out, "open Slot failed!\n");
    EXPECT_EQ(o.status, 1);
}

} // namespace

namespace {

TEST(Examples, MotionDemoDrawsItsThreePathsToTheEnd)
{
    // The SVG and trace files go in a directory removed when the test ends.
    const TempDir dir;
    const std::string svg = dir / "motion_path.svg", trace = dir / "motion_trace.txt";
    // The third argument holds pacsim's own options: a trace log and an SVG drawing of the path.
    const Outcome o =
        under_pacsim(examples("motion.toml"), {std::string(EXAMPLES_BIN_DIR) + "/motion_demo"},
                     {"--trace", trace, "--svg", svg});
    EXPECT_EQ(o.out, "line to (4000, 1500)\n"
                     "circle around (0, -1200), counter-clockwise\n"
                     "arc to (-2000, 1000), radius 1500, clockwise\n"
                     "done\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // The end-position summary is looked for in standard error rather than compared whole, so
    // other lines there do not matter.
    EXPECT_NE(o.err.find("slot 1: end position (2000, 2500) after 283 segments\n"),
              std::string::npos)
        << o.err;
    const std::string picture = read_file(svg);
    // Only the file's shape is checked: an XML document with at least one polyline, not its
    // coordinates.
    EXPECT_TRUE(picture.starts_with("<?xml")) << picture.substr(0, 100);
    EXPECT_NE(picture.find("<polyline"), std::string::npos);
    // Every frame was accepted and no byte was lost.
    const std::string log = read_file(trace);
    EXPECT_EQ(log.find("rejected"), std::string::npos);
    EXPECT_EQ(log.find("FIFO full"), std::string::npos);
    // The exact trace text of a write of 0x10 to register 1 of slot 1 must appear.
    EXPECT_NE(log.find("slot 1 SLOT_WRITE_REG reg=1 value=0x10"), std::string::npos);
}

TEST(Examples, MotionDemoWithoutAMotionModule)
{
    // On the geode scenario slot 1 holds no motion module, so the demo stops with status 1 before
    // any move.
    const Outcome o =
        under_pacsim(examples("geode.toml"), {std::string(EXAMPLES_BIN_DIR) + "/motion_demo"});
    EXPECT_EQ(o.out, "slot 1 holds no motion module\n");
    EXPECT_EQ(o.status, 1);
}

} // namespace

namespace {

// The search resumes one byte past each match's start, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The watchdog is reloaded three times and then left alone: it runs out once,
// and only after the last reload.
TEST(Examples, ControllerServicesKeepsTheWatchdogAliveThenLetsItRunOut)
{
    struct Case {
        const char *scenario;
        const char *first_line;
        const char *kick; // a trace line's text that starts or reloads the watchdog
        size_t kicks;
        const char *ran_out;
    };
    // A kick is a different trace line on each board: a slot 0 SLOT_WDT_ENABLE request on geode,
    // expected four times, and a write of 0x02 to port 0xae on r3600-pci, expected three times.
    const Case cases[] = {
        {"geode.toml", "platform 1, backplane ID 0x00, DIP switch 0x3c, rotary switch 3\n",
         "slot 0 SLOT_WDT_ENABLE value=0x1f4 wdt_sel=0x0 -> ok", 4,
         "pacsim: system watchdog (slot 0) ran out after 500 ms"},
        {"r3600-pci.toml", "platform 3, backplane ID 0x00, DIP switch 0x3c, rotary switch 9\n",
         "port 0xae <- 0x02", 3, "pacsim: system watchdog (ports 0xA8-0xAE) ran out after 500 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const TempDir dir;
        const std::string trace = dir / "trace.txt";
        const Outcome o = under_pacsim(examples(c.scenario),
                                       {std::string(EXAMPLES_BIN_DIR) + "/controller_services"},
                                       {"--trace", trace});
        EXPECT_EQ(o.status, 0) << o.err;
        // rfind from position 0 returns 0 only when the output starts with the platform line.
        EXPECT_EQ(o.out.rfind(c.first_line, 0), 0u) << o.out;
        EXPECT_NE(o.out.find("watchdog enabled for 500 ms: 0\n"
                             "watchdog kept alive for 750 ms; now left alone\n"),
                  std::string::npos)
            << o.out;
        const std::string t = read_file(trace);
        EXPECT_EQ(count_of(t, c.kick), c.kicks) << t;
        // ASSERT ends the test here, because with no run-out line find() would give npos, which is
        // greater than any position and would pass the next check.
        ASSERT_EQ(count_of(t, c.ran_out), 1u) << t;
        // The single run-out line must come after the last kick, so the watchdog expired only once
        // it was left alone.
        EXPECT_GT(t.find(c.ran_out), t.rfind(c.kick)) << t;
    }
}

} // namespace

namespace {

// The calibration is measured, kept in the simulated module's EEPROM, loaded
// back, and takes out the module's gain and offset errors at every gain.
TEST(Examples, AnalogDemoReadsCalibratedVolts)
{
    const Outcome o =
        under_pacsim(examples("analog.toml"), {std::string(EXAMPLES_BIN_DIR) + "/analog_demo"});
    // Gain code 4's gain word is an eighth of the others (4088 × 8 = 32704), and its calibrated
    // counts are about an eighth of gain code 2's (1310 against 10487), yet the volts agree within
    // a millivolt.
    EXPECT_EQ(o.out, "channel 5, gain code 0, before calibration: raw 654\n"
                     "gain code 0: gain word 32704, offset 12\n"
                     "gain code 1: gain word 32704, offset 12\n"
                     "gain code 2: gain word 32704, offset 12\n"
                     "gain code 3: gain word 32704, offset 12\n"
                     "gain code 4: gain word 4088, offset 1\n"
                     "channel 5, gain code 0: raw    654, calibrated   2622,    0.8002 V\n"
                     "channel 5, gain code 2: raw   2624, calibrated  10487,    0.8001 V\n"
                     "channel 5, gain code 4: raw   2624, calibrated   1310,    0.7996 V\n"
                     "channel 6, gain code 0: raw   -906, calibrated  -3605,   -1.1002 V\n"
                     "channel 6, gain code 2: raw  -3615, calibrated -14420,   -1.1002 V\n"
                     "channel 6, gain code 4: raw  -3615, calibrated  -1803,   -1.1005 V\n"
                     "channel 7, gain code 0: raw   1639, calibrated   6555,    2.0004 V\n"
                     "channel 7, gain code 2: raw   6564, calibrated  26216,    2.0001 V\n"
                     "channel 7, gain code 4: raw   6564, calibrated   3276,    1.9995 V\n"
                     "channel 6, gain code 1, 8 samples: mean -1.1002 V\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

} // namespace

namespace {

const std::string memories_demo = std::string(EXAMPLES_BIN_DIR) + "/memories_demo";

// The program opens the spidev device itself, with its own open(), on the
// file pacsim puts in the simulated root: the library's calls on that
// descriptor reach the simulated MRAM.
TEST(Examples, MemoriesDemoWritesAndReadsBackBothMemories)
{
    // The shell hands the program the spidev path inside the simulated root, expanded from
    // PACSIM_ROOT, as its only argument.
    const Outcome o = under_pacsim(
        examples("memories.toml"),
        {"/bin/sh", "-c", "exec \"$0\" \"$PACSIM_ROOT/dev/spidev0.0\"", memories_demo});
    EXPECT_EQ(o.out, "EEPROM 0x0100: 73 6c 6f 74 69 6f 20 65 65 70 72 6f 6d\n"
                     "EEPROM reads back \"slotio eeprom\": same\n"
                     "EEPROM write-protected: 0x0100 still holds 's'\n"
                     "MRAM status register after wake and write enable: 0x02\n"
                     "MRAM 0x3000: 00 07 0e 15 1c 23 2a 31\n"
                     "MRAM reads back 20000 bytes: same\n");
    // Standard error must stay empty, not just the status be 0.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

TEST(Examples, MemoriesDemoOnAPathThatIsNoSpidevDevice)
{
    // A file of the simulated root that is no spidev device stays a plain
    // file: the set-up request is refused as the kernel refuses it.
    const Outcome o =
        under_pacsim(examples("memories.toml"),
                     {"/bin/sh", "-c", "exec \"$0\" \"$PACSIM_ROOT/proc/uptime\"", memories_demo});
    // The expected text is the C library's message for ENOTTY after the program's own prefix.
    EXPECT_EQ(o.err, "can't set spi mode: Inappropriate ioctl for device\n");
    EXPECT_EQ(o.status, 1);
}

} // namespace

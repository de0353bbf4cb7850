// Front LEDs on each board's path, the E38 board's state file and setport
// command, and the ATOM board's LEDs.
#include "sim/model/backplane_device.h"
#include "sim/model/controller_device.h"
#include "support/proc_status.h"
#include "support/service_fixture.h"

#include <climits>
#include <unistd.h>

using namespace slotio_test;
using pacsim::Controller;

namespace {

using Writes = std::vector<std::pair<unsigned, unsigned>>;
using Commands = std::vector<std::string>;

// The absolute path is what the E38 commands name; the relative form below is what the simulated
// root's write and remove calls take.
const std::string state_file = "/usr/local/etc/ostrel/led_status";
const std::string state_relative = "usr/local/etc/ostrel/led_status";

class Leds : public ServiceTest {
  protected:
    // Reads the E38 LED mask from the backplane model in slot 9; the static_cast holds only while
    // slot 9 is a BackplaneDevice.
    unsigned e38_leds()
    {
        return static_cast<pacsim::BackplaneDevice &>(controller.device(9)).e38_leds();
    }
    // Reads the state file from under the simulated root, so the real file system is never
    // touched.
    std::string state() { return read_file(sim().root().path() + state_file); }
    void write_state(const std::string &text) { sim().root().write_file(state_relative, text); }
};

TEST_F(Leds, SetLedOnEachBoard)
{
    // The comma operator turns SetLED into a case function whose result is always 0, whatever
    // SetLED itself returns.
    const auto led = [](unsigned code) { return [code] { return SetLED(code), 0; }; };
    const auto echo = [](int mask) { return "echo " + std::to_string(mask) + " > " + state_file; };
    const auto setport = [](int value) { return "setport 9 101 " + std::to_string(value); };
    // Platform 1 answers with one slot request, 3 and 5 with port writes, and 4 with an echo into
    // the state file and a setport; 2 and 100 only print the unsupported text. On board 4 the
    // setport value is 7 minus the mask written, e.g. code 5 gives echo 5 and setport 2.
    const std::vector<ServiceCase> cases = {
        {1, "SetLED 3", led(3), {}, {{0, SLOT_SET_LED, 84, 2}}, {}, {}, 0, ""},
        {1, "SetLED 0", led(0), {}, {{0, SLOT_SET_LED, 84, 1}}, {}, {}, 0, ""},
        {1, "SetLED 8", led(8), {}, {{0, SLOT_SET_LED, 84, 9}}, {}, {}, 0, ""},
        {1, "SetLED max", led(UINT_MAX), {}, {{0, SLOT_SET_LED, 84, UINT_MAX - 1}}, {}, {}, 0, ""},
        {2, "SetLED", led(3), {}, {}, {}, {}, 0, unsupported("SetLED")},
        {100, "SetLED", led(3), {}, {}, {}, {}, 0, unsupported("SetLED")},
        {3, "SetLED 5", led(5), {}, {}, {{0x96, 0x83}, {0xB8, 0x81}}, {}, 0, ""},
        {3, "SetLED max", led(UINT_MAX), {}, {}, {{0x96, 0x83}, {0xB8, 0x83}}, {}, 0, ""},
        {5, "SetLED 3", led(3), {}, {}, {{0x96, 0x83}, {0xB8, 0x01}}, {}, 0, ""},
        {5, "SetLED 8", led(8), {}, {}, {{0x96, 0x83}, {0xB8, 0x00}}, {}, 0, ""},
        {4, "SetLED 8", led(8), {}, {}, {}, {echo(0), setport(7)}, 0, ""},
        {4, "SetLED 0", led(0), {}, {}, {}, {echo(7), setport(0)}, 0, ""},
        {4, "SetLED 12", led(12), {}, {}, {}, {echo(7), setport(0)}, 0, ""},
        {4, "SetLED max", led(UINT_MAX), {}, {}, {}, {echo(7), setport(0)}, 0, ""},
        {4, "SetLED 1", led(1), {}, {}, {}, {echo(1), setport(6)}, 0, ""},
        {4, "SetLED 5", led(5), {}, {}, {}, {echo(5), setport(2)}, 0, ""},
        {4, "SetLED 6", led(6), {}, {}, {}, {echo(6), setport(1)}, 0, ""},
    };
    run_cases(cases);
}

TEST_F(Leds, SetLedLightsTheLedsOfEachBoard)
{
    for (unsigned code = 0; code <= 9; ++code) {
        // Code 8 lights nothing, code 0 or any code above 8 lights all three, and codes 1 to 7
        // light their own mask; for example code 9 gives 7 and code 6 gives 6.
        const unsigned lit = code == 8 ? 0 : code == 0 || code > 8 ? 7 : code;
        SCOPED_TRACE("code " + std::to_string(code));
        // Board 1 is checked only for codes 1 to 8.
        if (code >= 1 && code <= 8) { // the Geode board's driver has no all-on code
            next_case(1);
            SetLED(code);
            EXPECT_EQ(static_cast<pacsim::ControllerDevice &>(controller.device(0)).front_leds(),
                      lit);
        }
        for (int platform : {3, 5}) {
            next_case(platform);
            SetLED(code);
            // The board without the PCI device swaps codes 3 and 4.
            const unsigned swapped = code == 3 ? 4 : code == 4 ? 3 : lit;
            // On board 5, code 3 lights mask 4 and code 4 lights mask 3; every other code lights
            // the same mask as on board 3.
            EXPECT_EQ(controller.ports().lit_leds(), platform == 5 ? swapped : lit);
        }
        next_case(4);
        SetLED(code);
        EXPECT_EQ(e38_leds(), lit);
        // The state file holds the lit mask in decimal with a trailing newline.
        EXPECT_EQ(state(), std::to_string(lit) + "\n");
    }
}

TEST_F(Leds, E38CommandThatCannotStartIsReportedAndTheOtherStillRuns)
{
    board(4);
    // Both commands are still attempted and recorded when they fail to start; each failure prints
    // its own popen() line.
    sim().commands_fail = true;
    testing::internal::CaptureStdout();
    SetLED(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "popen() error!\npopen() error!\n");
    EXPECT_EQ(sim().commands.size(), 2u);
    // Clearing the record lets the second count cover only SetLED_Single.
    sim().clear();
    // SetLED_Single needs an existing state file before it reaches its commands; without one it
    // prints "Open fail" and runs nothing.
    write_state("5\n");
    testing::internal::CaptureStdout();
    SetLED_Single(1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "popen() error!\npopen() error!\n");
    EXPECT_EQ(sim().commands.size(), 2u);
}

struct SingleCase {
    const char *file; // nullptr: no state file
    char led;
    char on;
    Commands commands;
    std::string printed;
    std::string file_after; // state file afterwards ("" when it is missing)
    unsigned lit;           // LEDs lit afterwards (set to 7 before: "setport 9 101 0")
};

TEST_F(Leds, E38SingleLedReadsTheStateFileAndRewritesIt)
{
    const auto echo = [](int mask) { return "echo " + std::to_string(mask) + " > " + state_file; };
    const auto setport = [](int value) { return "setport 9 101 " + std::to_string(value); };
    // Each row starts from mask 7 and then sets or clears one bit of the file's value; setport
    // runs before echo, and its value is again 7 minus the new mask. For example, file "7" with
    // LED 2 off clears bit 2 and gives 3 and setport 4. A file with "15" keeps only its low bits,
    // 7, and "" counts as 0. Any nonzero on value, such as -1, lights the LED.
    const SingleCase cases[] = {
        {"5\n", 1, 1, {setport(0), echo(7)}, "", "7\n", 7},
        {"7\n", 0, 0, {setport(1), echo(6)}, "", "6\n", 6},
        {"7\n", 1, 0, {setport(2), echo(5)}, "", "5\n", 5},
        {"7\n", 2, 0, {setport(4), echo(3)}, "", "3\n", 3},
        {"0\n", 2, 1, {setport(3), echo(4)}, "", "4\n", 4},
        {"4\n", 2, 1, {setport(3), echo(4)}, "", "4\n", 4},
        {"6", 0, -1, {setport(0), echo(7)}, "", "7\n", 7},
        {"", 0, 1, {setport(6), echo(1)}, "", "1\n", 1},
        // Only the three LED bits of what the file holds count.
        {"15\n", 0, 0, {setport(1), echo(6)}, "", "6\n", 6},
        {"-1\n", 1, 0, {setport(2), echo(5)}, "", "5\n", 5},
        // Nothing changes for an LED that is not there or a missing file.
        {"5\n", 3, 1, {}, "No such led, do nothing\n", "5\n", 7},
        {"5\n", -1, 1, {}, "No such led, do nothing\n", "5\n", 7},
        {nullptr, 0, 1, {}, "Open fail\n", "", 7},
    };
    for (const SingleCase &c : cases) {
        SCOPED_TRACE(std::string("file \"") + (c.file ? c.file : "(none)") + "\" led " +
                     std::to_string(c.led) + " on " + std::to_string(c.on));
        next_case(4);
        // Lighting all LEDs first makes the lit column 7 whenever a row changes nothing.
        SetLED(7);
        if (c.file)
            write_state(c.file);
        else
            sim().root().remove_file(state_relative);
        // Clearing here leaves only SetLED_Single's commands and trace in the record.
        sim().clear();
        testing::internal::CaptureStdout();
        SetLED_Single(c.led, c.on);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(sim().commands, c.commands);
        EXPECT_EQ(state(), c.file_after);
        EXPECT_EQ(e38_leds(), c.lit);
        // Board 4 sends no slot requests for a single LED; only commands are run.
        EXPECT_TRUE(sim().trace.empty());
    }
}

TEST_F(Leds, E38StateFileIsClosedAfterEachRead)
{
    board(4);
    write_state("3\n");
    // LED 3 is turned down only after the file has been read, so twenty calls would leave twenty
    // descriptors open if any read skipped its close.
    const int before = open_descriptors(::getpid());
    testing::internal::CaptureStdout();
    std::string printed;
    for (int i = 0; i < 20; ++i) {
        SetLED_Single(3, 1); // reads the file, changes nothing
        printed += "No such led, do nothing\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
    EXPECT_EQ(open_descriptors(::getpid()), before);
}

TEST_F(Leds, SingleLedOnTheOtherBoards)
{
    const auto single = [](char led, char on) { return [=] { return SetLED_Single(led, on), 0; }; };
    const std::vector<ServiceCase> cases = {
        {1, "SetLED_Single", single(0, 1), {}, {}, {}, {}, 0, unsupported("SetLED_Single")},
        {2, "SetLED_Single", single(0, 1), {}, {}, {}, {}, 0, unsupported("SetLED_Single")},
        {100, "SetLED_Single", single(0, 1), {}, {}, {}, {}, 0, unsupported("SetLED_Single")},
        // The LED bank's input bits read high (0x7C) and go back as read.
        {3, "SetLED_Single 2 on", single(2, 1), {}, {}, {{0x96, 0x83}, {0xB8, 0xFC}}, {}, 0, ""},
        {5, "SetLED_Single 2 on", single(2, 1), {}, {}, {{0x96, 0x83}, {0xB8, 0x7D}}, {}, 0, ""},
        {3, "SetLED_Single 3", single(3, 1), {}, {}, {{0x96, 0x83}}, {}, 0, ""},
        {5, "SetLED_Single -1", single(-1, 0), {}, {}, {{0x96, 0x83}}, {}, 0, ""},
    };
    run_cases(cases);
}

TEST_F(Leds, AtomLedsTakeLedAndStateZeroOrOne)
{
    // Only LEDs 0 and 1 and states 0 and 1 are accepted. The lit mask puts LED n in bit n, so LED
    // 1 on gives 2. Any other value returns -1 and sends no request.
    struct Case {
        unsigned led, state;
        int result;
        bool sent;
        unsigned lit; // ATOM LEDs lit afterwards
    };
    // Each case starts from a fresh board, so LED 1 off right after LED 1 on still expects mask 0.
    const Case cases[] = {
        {0, 1, 0, true, 1},          {1, 1, 0, true, 2},
        {1, 0, 0, true, 0},          {2, 1, -1, false, 0},
        {0, 2, -1, false, 0},        {UINT_MAX, 0, -1, false, 0},
        {0, UINT_MAX, -1, false, 0}, {0x80000000u, 1, -1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("led " + std::to_string(c.led) + " state " + std::to_string(c.state));
        next_case(100); // no board test: the same everywhere
        const Outcome o = run([&] { return SetATOMLED(c.led, c.state); });
        EXPECT_EQ(o.result, c.result);
        const std::vector<Sent> sent = {{0, SLOT_SET_ATOM_LED, c.led, c.state}};
        EXPECT_EQ(o.sent, c.sent ? sent : std::vector<Sent>{});
        EXPECT_EQ(static_cast<pacsim::ControllerDevice &>(controller.device(0)).atom_leds(), c.lit);
        EXPECT_EQ(o.printed, "");
    }
}

TEST_F(Leds, AtomLedFailedRequestIsMinusOne)
{
    board(2);
    // With slot 0 closed, the ATOM request fails; the trace then holds just that one failed
    // request.
    Close_Slot(0);
    EXPECT_EQ(SetATOMLED(1, 1), -1);
    EXPECT_EQ(sim().trace.size(), 1u);
}

} // namespace

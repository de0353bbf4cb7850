// Register values a scenario or `pacsim set` gives a device: refused with
// the reason where the device works the register out itself or where the
// register lies outside the slot's window, taken everywhere else.
#include "support/process.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace slotio_test;

namespace {

// Each row is checked on its own, with a fresh scenario file, so one row's registers never affect
// another row's verdict.
struct RegisterCase {
    const char *toml;
    const char *message; // after "pacsim: FILE"; nullptr: the scenario is taken
};

// Each row's text goes through expect_scenario_verdict with the expected message, which is empty
// when the scenario must be taken. The outcome the helper returns must also have empty standard
// output.
TEST(ScenarioRegisters, AValueThatCannotTakeEffectIsAnError)
{
    const RegisterCase cases[] = {
        // worked out by the module
        {"[slot.7]\nmodule = 4031\nregisters = { 0 = 0x35 }\n",
         ":3: slot.7.registers.0: register 0 is the module's ID byte, not a stored value"},
        {"[slot.5]\nregisters = { 0 = 14 }\n",
         ":2: slot.5.registers.0: register 0 is the ID byte of the slot's module (none here), "
         "not a stored value"},
        {"[slot.2]\nmodule = 4051\nregisters = { 1 = 0xff }\n",
         ":3: slot.2.registers.1: register 1 shows the module's inputs, not a stored value"},
        {"[slot.2]\nmodule = 4051\nregisters = { 4 = 1 }\n", // beyond its 16 inputs: reads 0
         ":3: slot.2.registers.4: register 4 shows the module's inputs, not a stored value"},
        {"[slot.4]\nmodule = 4050\nregisters = { 0x2 = 1 }\n", // inputs and outputs
         ":3: slot.4.registers.0x2: register 2 shows the module's inputs, not a stored value"},
        {"[slot.8]\nmodule = 4052\nregisters = { 3 = 1 }\n",
         ":3: slot.8.registers.3: register 3 shows counter 3, not a stored value"},
        {"[slot.8]\nmodule = 4052\nregisters = { 4 = 1 }\n",
         ":3: slot.8.registers.4: register 4 shows the index inputs, not a stored value"},
        {"[slot.1]\nmodule = 4053\nregisters = { 1 = 0x40 }\n",
         ":3: slot.1.registers.1: register 1 is the module's FIFO status, not a stored value"},
        {"[slot.1]\nmodule = 4053\nregisters = { 2 = 0 }\n",
         ":3: slot.1.registers.2: register 2 shows which axes move, not a stored value"},
        // outside the window
        {"[backplane]\nregisters = { 2048 = 1 }\n",
         ":2: backplane.registers.2048: register number must be 0 to 2047"},
        {"[slot.1]\nmodule = 4057\nregisters = { 0x800 = 1 }\n",
         ":3: slot.1.registers.0x800: register number must be 0 to 2047"},
        {"[interrupt]\nregisters = { 65535 = 1 }\n",
         ":2: interrupt.registers.65535: register number must be 0 to 2047"},
        // registers that keep what is set
        {"[slot.1]\nmodule = 4057\nregisters = { 1 = 5, 2047 = 1 }\n", nullptr}, // outputs only
        {"[slot.2]\nmodule = 4051\nregisters = { 5 = 1, 8 = 2 }\n", nullptr},
        {"[slot.8]\nmodule = 4052\nregisters = { 5 = 1 }\n", nullptr},
        {"[slot.1]\nmodule = 4053\nregisters = { 3 = 1, 0x7ff = 2 }\n", nullptr},
        {"[slot.7]\nmodule = 4031\nregisters = { 8 = 1 }\n", nullptr},
        {"[slot.5]\nregisters = { 1 = 1 }\n", nullptr},
        {"[controller]\nregisters = { 0 = 3 }\n[backplane]\nregisters = { 0 = 1, 0x7ff = 2 }\n",
         nullptr},
    };
    for (const RegisterCase &c : cases) {
        SCOPED_TRACE(c.toml);
        const ScenarioFile file(c.toml, "registers.toml");
        // A null message becomes the empty string before it reaches the helper, so a nullptr row
        // asks for the scenario to be taken.
        EXPECT_EQ(expect_scenario_verdict(file, c.message ? c.message : "").out, "");
    }
}

// The words that follow "set": the slot number, the word "register", the register number and the
// value, all as typed on the command line.
struct SetCase {
    std::vector<std::string> args;
    const char *message; // nullptr: done
};

// One served pacsim answers every row, so values that are accepted stay in effect for later rows.
// No row reads a value back.
TEST(ScenarioRegisters, SetRefusesARegisterItCannotSetAndSaysWhy)
{
    // Modules 4051, 4053 and 4052 sit in slots 2, 4 and 8. Slot 5 has no module key, which
    // produces the "(none here)" reason.
    const ScenarioFile file("[slot.2]\nmodule = 4051\n[slot.4]\nmodule = 4053\n"
                            "[slot.8]\nmodule = 4052\n");
    ServedPacsim served(file.path());
    // The window check comes before any check of the slot and quotes the number as typed
    // ("0x10000"), for slot 9 as for slot 4. Register 3 is refused on slot 2 (module 4051) but
    // taken on slot 4 (module 4053), so which registers are computed depends on the module.
    const SetCase cases[] = {
        {{"4", "register", "1", "5"},
         "pacsim: slot 4: register 1 is the module's FIFO status, not a stored value\n"},
        {{"2", "register", "3", "0"},
         "pacsim: slot 2: register 3 shows the module's inputs, not a stored value\n"},
        {{"8", "register", "0", "14"},
         "pacsim: slot 8: register 0 is the module's ID byte, not a stored value\n"},
        {{"8", "register", "2", "1"},
         "pacsim: slot 8: register 2 shows counter 2, not a stored value\n"},
        {{"5", "register", "0", "14"},
         "pacsim: slot 5: register 0 is the ID byte of the slot's module (none here), not a "
         "stored value\n"},
        {{"9", "register", "2048", "1"}, "pacsim: register numbers are 0 to 2047: 2048\n"},
        {{"4", "register", "0x10000", "1"}, "pacsim: register numbers are 0 to 2047: 0x10000\n"},
        {{"4", "register", "3", "1"}, nullptr},
        {{"8", "register", "5", "1"}, nullptr},
        {{"5", "register", "1", "1"}, nullptr},
        {{"9", "register", "2047", "1"}, nullptr},
        {{"0", "register", "0", "1"}, nullptr},
    };
    for (const SetCase &c : cases) {
        std::vector<std::string> args = {"set"};
        // The row's words follow "set", so args[1] to args[3] are the slot, the word "register"
        // and the register number used in the trace label.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = served.pacsim(args);
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
        // A refusal exits with status 2 and exactly the message on stderr. A set that is taken
        // exits with 0 and leaves stderr empty.
        EXPECT_EQ(o.status, c.message ? 2 : 0);
        EXPECT_EQ(o.err, c.message ? c.message : "");
    }
}

} // namespace

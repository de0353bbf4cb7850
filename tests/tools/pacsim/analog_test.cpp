// The analog input module under pacsim: its scenario keys, `pacsim set
// SLOT voltage`, and what `pacsim show` tells of it after a client drove it.
#include "support/files.h"
#include "support/process.h"
#include "support/raw_client.h"
#include "support/scenario_file.h"
#include "support/served_pacsim.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace slotio_test;

namespace {

// One scenario text and the verdict expected from it.
struct KeyCase {
    const char *toml;
    const char *message; // after "pacsim: FILE"; nullptr: the scenario is taken
};

TEST(AnalogScenario, KeysAreCheckedAndTakenOnlyByTheAnalogModule)
{
    // Each message starts with the TOML line of the offending key, so the lone eeprom key gives
    // ":2:" and a key after a module line gives ":3:". The refused values sit just past a bound
    // (-20.001, 0.49, 3, 8192, 1000001) while the first taken case uses the bounds themselves (20,
    // -20, 0.5, -8192), and the second takes 2 and 8191, so both sides of each limit are checked.
    const KeyCase cases[] = {
        // keys of the analog module elsewhere
        {"[slot.1]\nmodule = 4057\ninputs_v = [1.0]\n",
         ":3: slot.1.inputs_v: the module in this slot is not an analog input module 4031"},
        {"[slot.1]\neeprom = [1]\n",
         ":2: slot.1.eeprom: the module in this slot is not an analog input module 4031"},
        {"[slot.1]\nmodule = 4053\ngain_error = 1.0\n",
         ":3: slot.1.gain_error: the module in this slot is not an analog input module 4031"},
        {"[slot.1]\nmodule = 4017\nconversion_reads = 1\n", // another analog input module
         ":3: slot.1.conversion_reads: the module in this slot is not an analog input module "
         "4031"},
        {"[slot.1]\nmodule = 4052\nnever_ready = true\n",
         ":3: slot.1.never_ready: the module in this slot is not a motion module or an analog "
         "input module 4031"},
        {"[slot.1]\nmodule = 4031\nfifo_depth = 100\n",
         ":3: slot.1.fifo_depth: the module in this slot is not a motion module"},
        // inputs_v
        {"[slot.1]\nmodule = 4031\ninputs_v = 1.0\n",
         ":3: slot.1.inputs_v: expected a list of up to 16 voltages"},
        {"[slot.1]\nmodule = 4031\ninputs_v = [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]\n",
         ":3: slot.1.inputs_v: the module has 16 inputs, the list has 17"},
        {"[slot.1]\nmodule = 4031\ninputs_v = [1, 20.5]\n",
         ":3: slot.1.inputs_v[1]: value 20.5 outside -20 V to 20 V"},
        {"[slot.1]\nmodule = 4031\ninputs_v = [-20.001]\n",
         ":3: slot.1.inputs_v[0]: value -20.001 outside -20 V to 20 V"},
        {"[slot.1]\nmodule = 4031\ninputs_v = [nan]\n",
         ":3: slot.1.inputs_v[0]: value nan outside -20 V to 20 V"},
        {"[slot.1]\nmodule = 4031\ninputs_v = [\"1\"]\n",
         ":3: slot.1.inputs_v[0]: expected a number"},
        // the errors and counts
        {"[slot.1]\nmodule = 4031\ngain_error = 0.49\n",
         ":3: slot.1.gain_error: value 0.49 outside 0.5 to 2"},
        {"[slot.1]\nmodule = 4031\ngain_error = 3\n",
         ":3: slot.1.gain_error: value 3 outside 0.5 to 2"},
        {"[slot.1]\nmodule = 4031\noffset_error = 8192\n",
         ":3: slot.1.offset_error: value 8192 outside -8192 to 8191"},
        {"[slot.1]\nmodule = 4031\noffset_error = 1.5\n",
         ":3: slot.1.offset_error: expected an integer"},
        {"[slot.1]\nmodule = 4031\nconversion_reads = -1\n",
         ":3: slot.1.conversion_reads: value -1 outside 0 to 1000000"},
        {"[slot.1]\nmodule = 4031\nnever_ready = 1\n",
         ":3: slot.1.never_ready: expected true or false"},
        // the EEPROM
        {"[slot.1]\nmodule = 4031\neeprom = 0\n",
         ":3: slot.1.eeprom: expected a list of up to 64 words"},
        {"[slot.1]\nmodule = 4031\neeprom = [0, 0x10000]\n",
         ":3: slot.1.eeprom[1]: value 65536 outside 0 to 65535"},
        {"[slot.1]\nmodule = 4031\neeprom_busy_reads = \"forever\"\n",
         ":3: slot.1.eeprom_busy_reads: expected a number of status reads or \"never\""},
        {"[slot.1]\nmodule = 4031\neeprom_busy_reads = 1000001\n",
         ":3: slot.1.eeprom_busy_reads: value 1000001 outside 0 to 1000000"},
        // computed registers
        {"[slot.1]\nmodule = 4031\nregisters = { 1 = 0 }\n",
         ":3: slot.1.registers.1: register 1 is the module's conversion result, not a stored "
         "value"},
        {"[slot.1]\nmodule = 4031\nregisters = { 3 = 0x80 }\n",
         ":3: slot.1.registers.3: register 3 is the module's status, not a stored value"},
        // taken
        {"[slot.1]\nmodule = 4031\ninputs_v = [20, -20, 0.5, 3]\ngain_error = 0.5\n"
         "offset_error = -8192\nconversion_reads = 0\nnever_ready = false\n"
         "eeprom_busy_reads = \"never\"\nregisters = { 8 = 2 }\n",
         nullptr},
        {"[slot.3]\nid = 0x6d\ninputs_v = []\neeprom = []\ngain_error = 2\noffset_error = 8191\n",
         nullptr},
    };
    // Each case gets its own scenario file, and the traced TOML names the case that failed.
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.toml);
        const ScenarioFile file(c.toml, "analog.toml");
        // A null message is passed on as "", which stands for the taken verdict; in every case
        // nothing is expected on standard output.
        EXPECT_EQ(expect_scenario_verdict(file, c.message ? c.message : "").out, "");
    }
}

// The lines `show` prints for slot `slot`, up to the next slot's.
std::string slot_lines(const std::string &show, int slot)
{
    // The colon and space after the number keep the head from matching the first line of a slot
    // whose number only starts with the same digit.
    const std::string head = "slot " + std::to_string(slot) + ": ";
    const size_t at = show.find(head);
    // A slot that `show` does not list gives "", which fails any comparison made with it.
    if (at == std::string::npos)
        return "";
    const size_t end = show.find("\nslot ", at);
    // The length keeps the newline that ends this slot's last line: with the head at 100 and
    // "\nslot " at 180, 180 + 1 - 100 = 81 characters run through that newline. With no later slot
    // line the rest of the text is returned, so any lines printed after it come along too.
    return show.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

TEST(AnalogServed, SetVoltageAndShowTellWhatTheModuleHolds)
{
    // Builds 64 EEPROM words: 0x0001 and 0xffff, then each index from 2 to 62 as its own value,
    // then 0xbeef at index 63. The last row of `show` therefore tells whether all 64 words came
    // through in order.
    std::string words = "eeprom = [0x0001, 0xffff";
    for (int i = 2; i < 64; ++i)
        words += ", " + std::to_string(i == 63 ? 0xbeef : i);
    // Slot 2 holds a 4057, so `set voltage` can be refused for a module of another kind.
    const ScenarioFile file("[slot.1]\nmodule = 4031\ninputs_v = [1.5, -2.25]\n"
                            "offset_error = 3\nconversion_reads = 2\n" +
                            words + "]\n[slot.2]\nmodule = 4057\n");
    TempDir dir;
    const std::string trace = dir / "trace";
    // The trace goes to a file in the temporary directory, so the EEPROM refusal can be looked up
    // after pacsim stops.
    ServedPacsim served(file.path(), {"--trace", trace});

    // Two sets are taken: channel 15 to -20 V, and channel 3 to 0.25 V written as 2.5e-1. The rest
    // are refused and leave the inputs as they were; the inputs line of `show` later confirms
    // this, with channel 0 still 0 after the refused 20.01, nan and 1V.
    const struct {
        std::vector<std::string> args;
        const char *message; // nullptr: done
    } sets[] = {
        {{"1", "voltage", "15", "-20"}, nullptr},
        {{"1", "voltage", "3", "2.5e-1"}, nullptr},
        {{"1", "voltage", "16", "1"}, "pacsim: analog channels are 0 to 15: 16\n"},
        {{"1", "voltage", "-1", "1"}, "pacsim: analog channels are 0 to 15: -1\n"},
        {{"1", "voltage", "0", "20.01"}, "pacsim: a voltage is a number from -20 to 20: 20.01\n"},
        {{"1", "voltage", "0", "nan"}, "pacsim: a voltage is a number from -20 to 20: nan\n"},
        {{"1", "voltage", "0", "1V"}, "pacsim: a voltage is a number from -20 to 20: 1V\n"},
        {{"2", "voltage", "0", "1"}, "pacsim: slot 2 holds no analog input module 4031\n"},
        {{"9", "voltage", "0", "1"}, "pacsim: module slots are 1 to 8: 9\n"},
    };
    for (const auto &c : sets) {
        std::vector<std::string> args = {"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = served.pacsim(args);
        // Every case has four arguments after "set", so args[1] to args[4] exist.
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3] + " " + args[4]);
        // A refused set exits with status 2 and its message on standard error; a taken one exits 0
        // with nothing on standard error.
        EXPECT_EQ(o.status, c.message ? 2 : 0);
        EXPECT_EQ(o.err, c.message ? c.message : "");
    }

    // A client converts channel 3 at gain code 1 (+-5 V): 0.25 V is 410
    // counts (409.6 rounded) and 3 of offset error.
    RawClient raw(served.socket());
    ASSERT_TRUE(raw.connected());
    ASSERT_GE(raw.open(1), 0);
    // This single write of 0x0b to register 1 is what `show` later reports as channel 3 at gain 1.
    EXPECT_EQ(raw.write(1, 1, 0x0b), 0);
    // Register 0 takes 0x80 and then 0x00; `show` counts this as 1 conversion and 0 restarted.
    EXPECT_EQ(raw.write(1, 0, 0x80), 0);
    EXPECT_EQ(raw.write(1, 0, 0x00), 0);
    uint32_t status = 0, lo = 0, hi = 0;
    // The scenario set conversion_reads = 2, and only after the third status read is bit 0x80
    // expected. The result registers are read after it, so `show` reports 0 result reads before
    // ready.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(raw.read(1, 3, status), 0);
    EXPECT_EQ(status & 0x80, 0x80u);
    EXPECT_EQ(raw.read(1, 1, lo), 0);
    EXPECT_EQ(raw.read(1, 2, hi), 0);
    // Register 1 gives the low byte and register 2 the high byte. The cast to int16_t keeps the
    // sign, and shifting right by 2 drops the two low bits. 0.25 V on the 5 V range is 0.05 of
    // 8192 counts, which gives the 410 with the 3 of offset error added: 413.
    EXPECT_EQ(static_cast<int16_t>(lo | hi << 8) >> 2, 413);
    // LEDs, and an EEPROM write the chip refuses: not enabled. Start bit,
    // WRITE (01), address 0, sixteen 1 bits, CS low.
    EXPECT_EQ(raw.write(1, 2, 0x34), 0);
    // Register 2 took 0x34 and register 3 takes 0x12; `show` reports the pair as LEDs 0x1234.
    EXPECT_EQ(raw.write(1, 3, 0x12), 0);
    // The nine header bits are the start 1, the opcode 0 1, and six zero address bits for word 0.
    // The sixteen 1 bits after them are the data 0xffff that the trace names.
    std::vector<int> bits = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    bits.insert(bits.end(), 16, 1);
    raw.write(1, 0, 0x12);
    // Each bit is held on 0x08 while the clock value goes 0, 4, 0: one pulse per bit, so the 25
    // bits take 75 register writes. These return values are not checked; `show` and the trace
    // judge the result.
    for (int b : bits)
        for (uint32_t sk : {0u, 4u, 0u})
            raw.write(1, 0, 0x12 | sk | (b ? 0x08u : 0u));
    raw.write(1, 0, 0x10);

    const Outcome shown = served.pacsim({"show"});
    EXPECT_EQ(shown.status, 0);
    // Each EEPROM row holds eight words, headed by the hex index of its first word. Row 38 ends
    // with the 0xbeef put at index 63, and word 0 is still 0001 because the write was refused.
    EXPECT_EQ(slot_lines(shown.out, 1),
              "slot 1: 4031 (ID 0x35) channel 3 gain 1 (+-5 V) LEDs 0x1234, 1 conversions, 0 "
              "restarted, 0 result reads before ready\n"
              "  inputs (V): 1.5 -2.25 0 0.25 0 0 0 0 0 0 0 0 0 0 0 -20\n"
              "  eeprom: writing disabled, 1 refused while disabled, 0 refused while busy, 0 "
              "abandoned\n"
              "  eeprom 00: 0001 ffff 0002 0003 0004 0005 0006 0007\n"
              "  eeprom 08: 0008 0009 000a 000b 000c 000d 000e 000f\n"
              "  eeprom 10: 0010 0011 0012 0013 0014 0015 0016 0017\n"
              "  eeprom 18: 0018 0019 001a 001b 001c 001d 001e 001f\n"
              "  eeprom 20: 0020 0021 0022 0023 0024 0025 0026 0027\n"
              "  eeprom 28: 0028 0029 002a 002b 002c 002d 002e 002f\n"
              "  eeprom 30: 0030 0031 0032 0033 0034 0035 0036 0037\n"
              "  eeprom 38: 0038 0039 003a 003b 003c 003d 003e beef\n");

    // The refusal is traced with its reason under the client's request.
    served.stop();
    const std::string traced = read_file(trace);
    // Only the text from ": slot 1:" on is matched, so whatever the trace puts before it on that
    // line does not matter.
    EXPECT_NE(traced.find(": slot 1: EEPROM WRITE 0xffff to word 0x00 refused: writing is "
                          "disabled (no EWEN)\n"),
              std::string::npos)
        << traced;
}

TEST(AnalogServed, TheExampleScenarioShowsItsInputsAndABlankEeprom)
{
    // The example scenario that pacsim ships, not a file written by this test.
    ServedPacsim served(examples("analog.toml"));
    const Outcome shown = served.pacsim({"show"});
    EXPECT_EQ(shown.status, 0);
    const std::string lines = slot_lines(shown.out, 1);
    // Only the first line is compared exactly: with no client, channel 0, gain 0 and zero counts
    // are the module's state at start.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
              "slot 1: 4031 (ID 0x35) channel 0 gain 0 (+-10 V) LEDs 0x0000, 0 conversions, 0 "
              "restarted, 0 result reads before ready\n");
    // The inputs are those the example scenario gives; the last EEPROM row is ffff throughout, as
    // an EEPROM the scenario leaves blank shows.
    EXPECT_NE(lines.find("\n  inputs (V): 0 5 2.5 1.25 0.625 0.8 -1.1 2 0 0 0 0 0 0 0 0\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("\n  eeprom 38: ffff ffff ffff ffff ffff ffff ffff ffff\n"),
              std::string::npos)
        << lines;
}

} // namespace

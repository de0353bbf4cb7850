// slotctl's module verbs as a whole program under pacsim: digital outputs
// and inputs, the analog input module, the encoder module, and watching a
// slot's interrupt and inputs.
#include "support/files.h"
#include "support/process.h"
#include "support/served_pacsim.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace slotio_test;

namespace {

// Drives slotctl's module verbs against one served pacsim per test, so every call in a test sees
// the state that earlier calls left in the simulator. Short verbs go through run_slotctl and are
// checked by output, error text and status; watching verbs go through start_slotctl, are read line
// by line while the test changes the simulator through served.pacsim, and end with finish_program.
// Analog readings are parsed by analog() and compared to the scenario's input voltages within a
// tolerance derived from the module's full scale.
const std::string slotctl = std::string(TOOLS_BIN_DIR) + "/slotctl";

// Prepends the tool's path and runs it to completion against the same served simulator, which is
// why the cases of a test depend on their order.
Outcome run_slotctl(const ServedPacsim &served, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {slotctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return served.run(argv);
}

// Starts slotctl without waiting, for verbs that keep running; the caller reads its lines with
// read_lines and collects the rest with finish_program.
Running start_slotctl(const ServedPacsim &served, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {slotctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return served.start(argv);
}

TEST(SlotctlDigital, OutputsWrittenAndReadBack)
{
    ServedPacsim served(examples("geode.toml"));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Each case starts from the outputs the one before left: 0x1234 with bit 15 set is 0x9234,
    // clearing bit 2 gives 0x9230, and clearing bit 3, already clear, leaves 0x9230; on slot 5,
    // 0xdeadbeef with bit 31 cleared is 0x5eadbeef.
    const Case cases[] = {
        {{"do", "4", "0x1234"}, "slot 4 outputs 0x1234\n"},
        {{"do", "4", "on", "--bit", "15"}, "slot 4 outputs 0x9234\n"},
        {{"do", "4", "off", "--bit", "2"}, "slot 4 outputs 0x9230\n"},
        {{"do", "4", "off", "--bit", "3"}, "slot 4 outputs 0x9230\n"},
        {{"do", "5", "0xdeadbeef"}, "slot 5 outputs 0xdeadbeef\n"},
        {{"do", "5", "off", "--bit", "31"}, "slot 5 outputs 0x5eadbeef\n"},
        // A narrower port of a wider module: the upper outputs stay.
        {{"do", "5", "0", "--width", "8"}, "slot 5 outputs 0x00\n"},
        {{"do", "1", "65535"}, "slot 1 outputs 0xffff\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        const Outcome o = run_slotctl(served, c.args);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(run_slotctl(served, {"do", "5", "0", "--width", "32", "--json"}).out,
              "{\"slot\":5,\"width\":32,\"outputs\":0}\n");
    // The status of this 0xffffffff write is checked only after the 8-bit write that follows it.
    const Outcome o = run_slotctl(served, {"do", "5", "0xffffffff"});
    EXPECT_EQ(run_slotctl(served, {"do", "5", "0", "--width", "8"}).out, "slot 5 outputs 0x00\n");
    EXPECT_EQ(o.status, 0);
    // The simulator's view shows 0xffffff00: the 8-bit write of 0 cleared only the low byte and
    // kept the upper 24 outputs.
    EXPECT_NE(served.pacsim({"show"}).out.find("0xffffff00"), std::string::npos)
        << served.pacsim({"show"}).out;
}

TEST(SlotctlDigital, InputsInTheModulesOwnFormat)
{
    ServedPacsim served(examples("geode.toml"));
    struct Case {
        std::string slot;
        std::string out;
    };
    // The printed width follows the module: four hex digits and four groups of bits for the 16-bit
    // modules, two for slot 3's 8-bit module, eight for slot 6's 32-bit one.
    const Case cases[] = {
        {"2", "slot 2 inputs 0x00f0 (0000 0000 1111 0000)\n"},
        // Sinking inputs read inverted in the register, turned back here.
        {"3", "slot 3 inputs 0x05 (0000 0101)\n"},
        {"4", "slot 4 inputs 0x1234 (0001 0010 0011 0100)\n"},
        {"6", "slot 6 inputs 0xdeadbeef (1101 1110 1010 1101 1011 1110 1110 1111)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        const Outcome o = run_slotctl(served, {"di", c.slot});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, 0) << o.err;
    }
    ASSERT_EQ(served.pacsim({"set", "3", "inputs", "0xa0"}).status, 0);
    const nlohmann::json j = nlohmann::json::parse(run_slotctl(served, {"di", "3", "--json"}).out);
    // The value set through pacsim is the value reported, 0xa0 as bits 10100000, with the
    // inversion of this sinking module flagged in the JSON.
    EXPECT_EQ(j, nlohmann::json({{"slot", 3},
                                 {"width", 8},
                                 {"inputs", 0xa0},
                                 {"bits", "10100000"},
                                 {"inverted", true}}));
}

TEST(SlotctlDigital, ModulesThatCannotDoTheVerb)
{
    ServedPacsim served(examples("geode.toml"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // A module that cannot do the verb gives status 1; a value or bit out of range for the module
    // gives status 2 and a pointer to the verb's help. 0x10000 is 65536, one past the 16 outputs'
    // maximum of 65535; on slot 3 the module check is what is reported for --bit 8.
    const Case cases[] = {
        {{"do", "2", "1"},
         "slotctl: slot 2 holds a 4051 digital input module: it has no outputs\n",
         1},
        {{"di", "1"}, "slotctl: slot 1 holds a 4057 digital output module: it has no inputs\n", 1},
        {{"ai", "2", "0"},
         "slotctl: slot 2 holds a 4051 digital input module: not an analog input module 4031\n",
         1},
        {{"enc", "7"},
         "slotctl: slot 7 holds a 4031H analog input module: not an encoder module\n",
         1},
        // Too wide for the module's own 16 outputs: a wrong command line.
        {{"do", "1", "0x10000"},
         "slotctl: do: VALUE 65536 is too wide for 16 outputs (0 to 65535); "
         "try 'slotctl do --help'\n",
         2},
        {{"do", "3", "on", "--bit", "8"},
         "slotctl: slot 3 holds a 4042 digital input module: it "
         "has no outputs\n",
         1},
        {{"do", "1", "on", "--bit", "16"},
         "slotctl: do: --bit 16 is out of range (0 to 15); try 'slotctl do --help'\n",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome o = run_slotctl(served, c.args);
        // Every refusal writes nothing to standard output; the message goes to standard error
        // alone.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.status, c.status);
    }
    // Nothing was written to the output module by the refused commands.
    EXPECT_EQ(run_slotctl(served, {"do", "1", "off", "--bit", "0"}).out, "slot 1 outputs 0x0000\n");
}

// One parsed line of slotctl ai: the voltage and whether the line said calibrated rather than
// uncalibrated.
struct Reading {
    double volts;
    bool calibrated;
};

// The readings of `slotctl ai ARGS`, one per line.
std::vector<Reading> analog(const ServedPacsim &served, const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"ai"};
    all.insert(all.end(), args.begin(), args.end());
    const Outcome o = run_slotctl(served, all);
    // A non-fatal check, so a failed run still returns whatever readings it printed.
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<Reading> readings;
    // Four decimal places and gain codes 0 to 4; the second group matches only the "un" of
    // uncalibrated, which is how the calibrated flag is derived.
    const std::regex line("slot 1 channel [0-9]+ gain [0-4]: (-?[0-9]+\\.[0-9]{4}) V "
                          "\\((un)?calibrated\\)");
    std::istringstream lines(o.out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        // When the line does not match, m is empty and the line is skipped, so a malformed line
        // shows as a failed expectation instead of an out-of-range read of m[1].
        if (!m.empty())
            readings.push_back({std::stod(m[1]), !m[2].matched});
    }
    return readings;
}

// One reading to check: the channel and gain code passed to slotctl, the voltage the scenario
// applies, and the full scale used to size the tolerance.
struct AnalogCase {
    std::string channel, gain;
    double volts;      // the scenario's input
    double full_scale; // of the module's hardware gain
};

// examples/analog.toml: 0.625 V on channel 4, 0.8, -1.1 and 2.0 V on channels
// 5 to 7; the module reads 0.2 % high and 3 counts (of 8192 to the full scale) low.
const AnalogCase analog_cases[] = {
    {"5", "0", 0.8, 10},     {"6", "1", -1.1, 5},
    {"7", "2", 2.0, 2.5},    {"7", "4", 2.0, 2.5}, // hardware gain 2, counts scaled to 20 V
    {"4", "3", 0.625, 1.25},
};

TEST(SlotctlAnalog, VoltsOfTheInputsUncalibrated)
{
    ServedPacsim served(examples("analog.toml"));
    for (const AnalogCase &c : analog_cases) {
        SCOPED_TRACE("channel " + c.channel + " gain " + c.gain);
        const std::vector<Reading> r = analog(served, {"1", c.channel, "--gain", c.gain});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_FALSE(r[0].calibrated);
        // The tolerance allows the 0.2 % gain error plus four counts of the full scale: for
        // channel 5 that is 0.8 * 0.002 + 4 * 10 / 8192, about 0.0065 V.
        EXPECT_NEAR(r[0].volts, c.volts, std::abs(c.volts) * 0.002 + 4 * c.full_scale / 8192);
    }
    EXPECT_EQ(analog(served, {"1", "5", "--count", "3"}).size(), 3u);
    Outcome o = run_slotctl(served, {"ai", "1", "5", "--raw"});
    // Traced: 0.8 * 1.002 = 0.8016, times 819.2 counts per volt (8192 over 10 V) is 656.7, rounded
    // to 657, less the 3-count offset is 654.
    EXPECT_EQ(o.out, "slot 1 channel 5 gain 0: raw 654\n"); // round(0.8 * 1.002 * 819.2) - 3
    // In JSON, --counts reports 2616 for this reading, four times the raw value printed above.
    o = run_slotctl(served, {"ai", "1", "5", "--counts", "--json"});
    EXPECT_EQ(nlohmann::json::parse(o.out), nlohmann::json({{"slot", 1},
                                                            {"channel", 5},
                                                            {"gain", 0},
                                                            {"counts", 654 * 4},
                                                            {"calibrated", false}}));
}

TEST(SlotctlAnalog, VoltsWithTheCalibrationInTheModulesEeprom)
{
    ServedPacsim served(examples("analog.toml"));
    // analog_demo measures each gain code and keeps the pairs in the EEPROM.
    ASSERT_EQ(served.run({std::string(EXAMPLES_BIN_DIR) + "/analog_demo"}).status, 0);
    for (const AnalogCase &c : analog_cases) {
        SCOPED_TRACE("channel " + c.channel + " gain " + c.gain);
        const std::vector<Reading> r = analog(served, {"1", c.channel, "--gain", c.gain});
        ASSERT_EQ(r.size(), 1u);
        // The calibration is read from the module's EEPROM, so each reading here is marked
        // calibrated without any option.
        EXPECT_TRUE(r[0].calibrated);
        // Gain and offset errors gone: within two counts.
        EXPECT_NEAR(r[0].volts, c.volts, 2 * c.full_scale / 8192);
    }
}

TEST(SlotctlAnalog, ConversionThatNeverEndsIsAFailure)
{
    // A scenario with a single 4031 module whose conversions never show ready.
    const std::string scenario = "[board]\ncpuinfo = \"" + examples("cpuinfo/geode.txt") +
                                 "\"\n[slot.1]\nmodule = 4031\nnever_ready = true\n";
    TempDir dir;
    ServedPacsim served(dir.file("analog.toml", scenario));
    const Outcome o = run_slotctl(served, {"ai", "1", "0"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "slotctl: slot 1: the conversion did not end (the module never showed ready)\n");
    EXPECT_EQ(o.status, 1);
}

TEST(SlotctlEncoder, CountsAfterTheEncoderMoved)
{
    // motion.toml's encoder in slot 2 starts at counts 0, 4660 (0x1234) and -1, with index bits
    // 0x05.
    ServedPacsim served(examples("motion.toml"));
    // Reading twice: the first read must not clear the counters.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run_slotctl(served, {"enc", "2"}).out, "slot 2 counts 0 4660 -1 index 0x05\n");
    ASSERT_EQ(served.pacsim({"set", "2", "move", "1", "-5"}).status, 0);
    // Counter 3 goes from -1 to 69999, which wraps past 65536 to 4463 (0x116f); counter 1 goes to
    // -5, 0xfffb in the simulator's 16-bit view.
    ASSERT_EQ(served.pacsim({"set", "2", "move", "3", "70000"}).status, 0);
    ASSERT_EQ(served.pacsim({"set", "2", "index", "2"}).status, 0);
    const Outcome o = run_slotctl(served, {"enc", "2", "--json"});
    EXPECT_EQ(nlohmann::json::parse(o.out),
              nlohmann::json(
                  {{"slot", 2}, {"count1", -5}, {"count2", 4660}, {"count3", 4463}, {"index", 2}}));
    EXPECT_NE(served.pacsim({"show"}).out.find("counts 0xfffb 0x1234 0x116f index 0x02"),
              std::string::npos);
}

TEST(SlotctlEncoder, WatchFollowsACountPastItsWrap)
{
    ServedPacsim served(examples("motion.toml"));
    // Three lines in all: one at once, then one for each 20000-count move of counter 2.
    Running r = start_slotctl(served, {"enc", "2", "--watch", "--count", "3"});
    std::string seen;
    // Waiting for each line before the next move keeps every move in a line of its own.
    ASSERT_TRUE(read_lines(r, seen, 1, 10000)) << seen;
    for (size_t step = 2; step <= 3; ++step) {
        ASSERT_EQ(served.pacsim({"set", "2", "move", "2", "20000"}).status, 0);
        ASSERT_TRUE(read_lines(r, seen, step, 10000)) << seen;
    }
    const Outcome o = finish_program(r, 10000);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} ";
    // 4660 + 20000 + 20000 = 44660, past the 16-bit signed range, so the watch follows the count
    // across the wrap instead of printing the register's signed value.
    EXPECT_TRUE(
        std::regex_match(seen + o.out, std::regex(stamp + "slot 2 counts 0 4660 -1 index 0x05\n" +
                                                  stamp + "slot 2 counts 0 24660 -1 index 0x05\n" +
                                                  stamp + "slot 2 counts 0 44660 -1 index 0x05\n")))
        << seen + o.out;
}

// Raises slot's interrupt once the watching program has registered for it.
void raise_when_registered(const ServedPacsim &served, const std::string &slot)
{
    // Up to 500 tries 10 ms apart, about five seconds; pacsim raise fails until a program has
    // registered for the slot's interrupt.
    for (int i = 0; i < 500; ++i) {
        if (served.pacsim({"raise", slot}).status == 0)
            return;
        usleep(10000);
    }
    // FAIL() returns from this helper only; the calling test goes on and fails at its next read.
    FAIL() << "nobody registered for slot " << slot;
}

TEST(SlotctlWatch, InterruptsAndInputChangesUntilTheCount)
{
    ServedPacsim served(examples("geode.toml"));
    // Three events end the watch: an interrupt, a change of the inputs from the geode example's
    // 0x00f0 to 0x1f, and a second interrupt.
    Running r = start_slotctl(served, {"watch", "2", "--count", "3"});
    std::string seen;
    raise_when_registered(served, "2");
    ASSERT_TRUE(read_lines(r, seen, 1, 10000)) << seen;
    ASSERT_EQ(served.pacsim({"set", "2", "inputs", "0x1f"}).status, 0);
    ASSERT_TRUE(read_lines(r, seen, 2, 10000)) << seen;
    raise_when_registered(served, "2");
    // The third event was the last the count allowed, so the program ends without a signal.
    const Outcome o = finish_program(r, 10000);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} ";
    EXPECT_TRUE(std::regex_match(seen + o.out, std::regex(stamp + "slot 2 interrupt\n" + stamp +
                                                          "slot 2 inputs 0x00f0 -> 0x001f\n" +
                                                          stamp + "slot 2 interrupt\n")))
        << seen + o.out;
}

TEST(SlotctlWatch, CtrlCEndsItWithStatus0)
{
    ServedPacsim served(examples("geode.toml"));
    // No --count: the watch runs until a signal, printing one JSON object per event.
    Running r = start_slotctl(served, {"watch", "8", "--json"});
    std::string seen;
    raise_when_registered(served, "8");
    ASSERT_TRUE(read_lines(r, seen, 1, 10000)) << seen;
    // Only one line has been read, so seen holds a single JSON object and parses whole.
    const nlohmann::json j = nlohmann::json::parse(seen);
    EXPECT_EQ(j["slot"], 8);
    EXPECT_EQ(j["event"], "interrupt");
    // SIGINT ends the watch with status 0 and nothing more on either stream.
    kill(r.pid, SIGINT);
    const Outcome o = finish_program(r, 10000);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

} // namespace

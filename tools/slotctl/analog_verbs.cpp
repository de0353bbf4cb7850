// ai: conversions of an analog input module 4031, in volts with the
// calibration the module keeps in its own EEPROM.
#include "calibration.h"
#include "failure.h"
#include "module_words.h"
#include "open_slots.h"
#include "slot_requests.h"
#include "slotio.h"
#include "verbs.h"

#include <cstdio>
#include <memory>

namespace slotctl {

namespace {

constexpr int status_reg = 3;
constexpr unsigned ready_bit = 0x80;

// The calibration in the module's EEPROM, or the neutral pairs: the marker
// word first, the ten pair words only when it is there.
Calibration stored_calibration(int slot)
{
    // Reads the marker word before anything else. When it is not 0x4031, the ten pair words are
    // never read and the neutral pairs come back, so an EEPROM without a calibration costs one
    // read.
    std::array<int, calibration_words> words{};
    words[calibration_marker_word] = I4031_EE_Read(slot, calibration_marker_word);
    if (words[calibration_marker_word] != calibration_marker)
        return uncalibrated();
    // Words 0 to 9 are exactly the indexes below the marker word, so the marker index serves as
    // the loop bound.
    for (int w = 0; w < calibration_marker_word; ++w)
        words[w] = I4031_EE_Read(slot, w);
    return calibration_from_words(words);
}

// volts and counts pass the raw result through the calibration; raw never reads the EEPROM.
enum class AnalogUnit { volts, raw, counts };

// ai: SLOT CHANNEL [--gain CODE] [--count N] [--raw|--counts|--volts].
struct AnalogArgs {
    int slot = -1;
    int channel = 0;
    int gain = 0;
    unsigned count = 1;
    AnalogUnit unit = AnalogUnit::volts;
};

// Holds the arguments as the text CLI11 stored, so that checked() can name a wrong number with its
// range when the verb runs.
struct AnalogWords {
    std::string slot, channel, gain, count;
    bool raw = false, counts = false, volts = false;

    // An empty gain or count keeps the default of 0 or 1. For the unit, raw is tested before
    // counts, and anything else is volts. The volts flag itself is never read, because define_ai
    // lets at most one of the three flags be set.
    AnalogArgs checked() const
    {
        AnalogArgs args;
        args.slot = slot_number(slot, 1, 8);
        args.channel = static_cast<int>(number("CHANNEL", channel, 0, 15));
        if (!gain.empty())
            args.gain = static_cast<int>(number("--gain", gain, 0, 4));
        if (!count.empty())
            args.count = static_cast<unsigned>(number("--count", count, 1, 32786));
        args.unit = raw ? AnalogUnit::raw : counts ? AnalogUnit::counts : AnalogUnit::volts;
        return args;
    }
};

int run_ai(const AnalogArgs &args, const Report &report)
{
    // The slot has to be open before module_id reads the module's ID and before any conversion.
    OpenSlots slots;
    slots.open(args.slot);
    if (!is_analog_4031(module_id(args.slot)))
        throw DeviceError{describe_module(args.slot) + ": not an analog input module 4031"};

    const Calibration cal =
        args.unit == AnalogUnit::raw ? uncalibrated() : stored_calibration(args.slot);
    // All five gain codes' pairs are written into the slot's row of Gain4031H and Offset4031H
    // before the selection below. Written after it, they would leave whatever pair was current
    // before.
    for (int g = 0; g < gain_codes; ++g) {
        Gain4031H[args.slot][g] = cal.gain[g];
        Offset4031H[args.slot][g] = cal.offset[g];
    }
    // The selection takes the slot's pair for the gain code as the current one.
    I4031_SetChannelGainMode(args.slot, args.channel, args.gain, 0);
    // The calibration does not change inside the loop, so one word serves every line of the run.
    const char *said = cal.stored ? "calibrated" : "uncalibrated";
    for (unsigned i = 0; i < args.count; ++i) {
        const int raw = I4031_GetCurAdChannel_Hex(args.slot);
        // 0 is also what a conversion that never ended gives: the status tells.
        uint32_t status = 0;
        // Only a zero result costs the extra status read. A refused register read (non-empty
        // reason) or a clear ready bit is a failure. A zero with the ready bit set is a real
        // reading and is printed.
        if (raw == 0 &&
            (!read_register(args.slot, status_reg, false, status).empty() || !(status & ready_bit)))
            throw DeviceError{"slot " + std::to_string(args.slot) +
                              ": the conversion did not end (the module never showed ready)"};
        Record r{{"slot", args.slot}, {"channel", args.channel}, {"gain", args.gain}};
        char text[128];
        // n is the length of the prefix; the value text is written after it in the same buffer.
        // With slot at most 8, channel at most 15 and gain at most 4, the prefix stays far below
        // the 128 bytes.
        const int n = std::snprintf(text, sizeof text, "slot %d channel %d gain %d: ", args.slot,
                                    args.channel, args.gain);
        if (args.unit == AnalogUnit::raw) {
            r["raw"] = raw;
            std::snprintf(text + n, sizeof text - n, "raw %d", raw);
        } else {
            // Turns the raw result into counts with the pair that the selection made current.
            const int counts = I4031_Hex_Cal(raw);
            if (args.unit == AnalogUnit::counts) {
                r["counts"] = counts;
                std::snprintf(text + n, sizeof text - n, "%d counts (%s)", counts, said);
            } else {
                // The gain code is passed along so that the counts are scaled to that code's range
                // in volts.
                const double volts = CalHex_TO_FLOAT(counts, static_cast<unsigned>(args.gain));
                r["volts"] = volts;
                std::snprintf(text + n, sizeof text - n, "%.4f V (%s)", volts, said);
            }
            // Only counts and volts records carry the calibrated field; a raw record never went
            // through the calibration.
            r["calibrated"] = cal.stored;
        }
        report.emit(text, r);
    }
    return 0;
}

Run define_ai(CLI::App &verb)
{
    // CLI11 writes into these strings during parsing, after define_ai has returned, and the
    // returned Run reads them later. Sharing ownership keeps the words alive for both.
    const auto w = std::make_shared<AnalogWords>();
    add_slot(verb, w->slot, "the module's slot, 1 to 8");
    verb.add_option("CHANNEL", w->channel, "the input, 0 to 15")->type_name("")->required();
    verb.add_option("--gain", w->gain, "the gain code, 0 to 4 (default 0)")->type_name("CODE");
    verb.add_option("--count", w->count, "conversions, 1 to 32786 (default 1)")->type_name("N");
    CLI::Option *raw = verb.add_flag("--raw", w->raw, "the raw results");
    CLI::Option *counts = verb.add_flag("--counts", w->counts, "calibrated 16-bit counts");
    CLI::Option *volts = verb.add_flag("--volts", w->volts, "volts (the default)");
    // Any two of the three unit flags together are a command-line error, so checked() sees at most
    // one of them set.
    raw->excludes(counts)->excludes(volts);
    counts->excludes(volts);
    return [w](const Report &report) { return run_ai(w->checked(), report); };
}

} // namespace

const Verb ai_verb = {
    "ai", "convert an input of an analog input module 4031",
    "Prints COUNT conversions of CHANNEL (0 to 15) at the gain code CODE (0 to 4:\n"
    "+-10, +-5, +-2.5, +-1.25 V, and 4: hardware gain 2 at its own scale), one\n"
    "line each: 'slot 1 channel 5 gain 0: 0.7983 V (calibrated)'. --volts (the\n"
    "default) and --counts use the calibration in the module's EEPROM when it\n"
    "holds one (words 0 to 9 the gain word and offset of each gain code, word 10\n"
    "0x4031), else the module's own reading, said as 'uncalibrated'; --raw gives\n"
    "the raw result (-8192 to 8191). This verb writes to the module: the channel\n"
    "and gain selection and the conversion start, which the module needs to\n"
    "convert, and the EEPROM bus lines to read the calibration.\n",
    define_ai};

} // namespace slotctl

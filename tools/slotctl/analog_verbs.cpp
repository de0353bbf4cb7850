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

namespace slotctl {

namespace {

constexpr int status_reg = 3;
constexpr unsigned ready_bit = 0x80;

// The calibration in the module's EEPROM, or the neutral pairs: the marker
// word first, the ten pair words only when it is there.
Calibration stored_calibration(int slot)
{
    std::array<int, calibration_words> words{};
    words[calibration_marker_word] = I4031_EE_Read(slot, calibration_marker_word);
    if (words[calibration_marker_word] != calibration_marker)
        return uncalibrated();
    for (int w = 0; w < calibration_marker_word; ++w)
        words[w] = I4031_EE_Read(slot, w);
    return calibration_from_words(words);
}

} // namespace

int ai_verb(const Args &args, const Report &report)
{
    OpenSlots slots;
    slots.open(args.slot);
    if (!is_analog_4031(module_id(args.slot)))
        throw DeviceError{describe_module(args.slot) + ": not an analog input module 4031"};

    const Calibration cal =
        args.unit == AnalogUnit::raw ? uncalibrated() : stored_calibration(args.slot);
    for (int g = 0; g < gain_codes; ++g) {
        Gain4031H[args.slot][g] = cal.gain[g];
        Offset4031H[args.slot][g] = cal.offset[g];
    }
    // The selection takes the slot's pair for the gain code as the current one.
    I4031_SetChannelGainMode(args.slot, args.channel, args.gain, 0);
    const char *said = cal.stored ? "calibrated" : "uncalibrated";
    for (unsigned i = 0; i < args.count; ++i) {
        const int raw = I4031_GetCurAdChannel_Hex(args.slot);
        // 0 is also what a conversion that never ended gives: the status tells.
        uint32_t status = 0;
        if (raw == 0 &&
            (!read_register(args.slot, status_reg, false, status).empty() || !(status & ready_bit)))
            throw DeviceError{"slot " + std::to_string(args.slot) +
                              ": the conversion did not end (the module never showed ready)"};
        Record r{{"slot", args.slot}, {"channel", args.channel}, {"gain", args.gain}};
        char text[128];
        const int n = std::snprintf(text, sizeof text, "slot %d channel %d gain %d: ", args.slot,
                                    args.channel, args.gain);
        if (args.unit == AnalogUnit::raw) {
            r["raw"] = raw;
            std::snprintf(text + n, sizeof text - n, "raw %d", raw);
        } else {
            const int counts = I4031_Hex_Cal(raw);
            if (args.unit == AnalogUnit::counts) {
                r["counts"] = counts;
                std::snprintf(text + n, sizeof text - n, "%d counts (%s)", counts, said);
            } else {
                const double volts = CalHex_TO_FLOAT(counts, static_cast<unsigned>(args.gain));
                r["volts"] = volts;
                std::snprintf(text + n, sizeof text - n, "%.4f V (%s)", volts, said);
            }
            r["calibrated"] = cal.stored;
        }
        report.emit(text, r);
    }
    return 0;
}

} // namespace slotctl

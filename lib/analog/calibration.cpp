// Calibrated counts and engineering values of the analog input module. The
// gain and offset pairs come from the public tables by slot and gain code, or
// from the copy made by the last selection.
#include "analog/calibration.h"
#include "analog/analog_state.h"
#include "slotio.h"

namespace slotio::analog {
namespace {

// The count a calibrated value is held to before scaling.
constexpr int saturate16(int value)
{
    // Clamps to -32768..32767; for example, 40000 becomes 32767, so CalHex_TO_FLOAT scales at most
    // full range.
    return value > INT16_MAX ? INT16_MAX : (value < INT16_MIN ? INT16_MIN : value);
}

float engineering(int count, int gain)
{
    // The product is formed in double and then narrowed. With gain code 0, a count of 16384 gives
    // 16384 * 10 / 32768 = 5.0.
    return static_cast<float>(static_cast<double>(count) * scale_double[gain]);
}

} // namespace
} // namespace slotio::analog

using namespace slotio::analog;

extern "C" {

// Uses the pair copied by the last select_input or I4031_Hex_Cal_Slot_Gain, on whichever slot that
// was.
int I4031_Hex_Cal(int raw) { return calibrate(raw, ActGain, ActOffset); }

int I4031_Hex_Cal_Slot_Gain(int slot, int gain, int raw)
{
    if (!module_slot(slot) || !valid_gain(gain))
        return 0;
    // Overwrites the shared selection, so later I4031_Hex_Cal calls use this slot and gain.
    ActGain = Gain4031H[slot][gain];
    ActOffset = Offset4031H[slot][gain];
    return calibrate(raw, ActGain, ActOffset);
}

int I4031_GetCurAdChannel_Hex_Cal(int slot)
{
    if (!module_slot(slot))
        return 0;
    return I4031_Hex_Cal(convert(slot));
}

float I4031_GetCurAdChannel_Float_Cal(int slot)
{
    if (!module_slot(slot))
        return 0.0f;
    // The gain code is the last selection's, which may have been made on another slot.
    return HEX_TO_FLOAT_Cal(convert(slot), slot, I4031H_CurGainMode);
}

int I4031_AD_POLLING_Cal(int slot, int channel, int gain, unsigned int count, int *buffer)
{
    if (!module_slot(slot) || !valid_gain(gain))
        return 0;
    select_input(slot, channel, gain, 0);
    const unsigned n = block_length(count, buffer);
    // Each sample uses the pair that select_input just copied.
    for (unsigned i = 0; i < n; ++i)
        buffer[i] = calibrate(convert(slot), ActGain, ActOffset);
    return 0;
}

float HEX_TO_FLOAT_Cal(int raw, int slot, int gain)
{
    // A code above 4 falls back to 0; a negative code still returns 0.0f below.
    if (gain > 4)
        gain = 0;
    if (!module_slot(slot) || !valid_gain(gain))
        return 0.0f;
    // A gain word of 8192 is unity: raw 4096 with offset 10 gives 4096 + 10 = 4106, which is then
    // multiplied by the code's factor.
    return engineering(calibrate(raw, Gain4031H[slot][gain], Offset4031H[slot][gain]), gain);
}

float CalHex_TO_FLOAT(int count, unsigned int gain)
{
    if (gain >= static_cast<unsigned>(gain_codes))
        return 0.0f;
    return engineering(saturate16(count), static_cast<int>(gain));
}

void ARRAY_HEX_TO_FLOAT_cal(const int *raw, float *out, int slot, int gain, unsigned int count)
{
    if (!module_slot(slot) || !raw || !out)
        return;
    const bool known = valid_gain(gain);
    const int column = known ? gain : 0;
    const uint16_t g = Gain4031H[slot][column];
    const int16_t o = Offset4031H[slot][column];
    // An unknown gain code calibrates with column 0 but leaves the counts unscaled.
    const float factor = known ? scale_float[gain] : 1.0f;
    for (unsigned i = 0; i < count; ++i)
        out[i] = static_cast<float>(calibrate(raw[i], g, o)) * factor;
}

void ARRAY_CalHex_TO_FLOAT(const int *counts, float *out, unsigned int gain, unsigned int count)
{
    if (!counts || !out)
        return;
    const float factor = gain < static_cast<unsigned>(gain_codes) ? scale_float[gain] : 1.0f;
    for (unsigned i = 0; i < count; ++i)
        out[i] = static_cast<float>(counts[i]) * factor;
}

} // extern "C"

/*
 * Builds a Calibration either from the neutral pairs, whose offsets stay 0, or from the eleven
 * EEPROM words. Each offset word is taken as a signed 16-bit number, so 0xFFFE becomes -2.
 */
#include "calibration.h"

namespace slotctl {

Calibration uncalibrated()
{
    Calibration c;
    c.gain = {32768, 32768, 32768, 32768, 4096};
    return c;
}

Calibration calibration_from_words(const std::array<int, calibration_words> &words)
{
    if (words[calibration_marker_word] != calibration_marker)
        return uncalibrated();
    Calibration c;
    c.stored = true;
    for (int g = 0; g < gain_codes; ++g) {
        c.gain[g] = static_cast<uint16_t>(words[2 * g] & 0xffff);
        const int o = words[2 * g + 1] & 0xffff;
        c.offset[g] = static_cast<int16_t>(o >= 0x8000 ? o - 0x10000 : o);
    }
    return c;
}

} // namespace slotctl

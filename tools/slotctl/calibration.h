// The calibration an analog input module 4031 keeps in its own EEPROM, in
// the layout of examples/analog_demo.c: words 0 to 9 hold the gain word and
// the offset of gain codes 0 to 4 in pairs (gain code g: word 2g the gain,
// word 2g + 1 the offset as a 16-bit two's complement number); word 10
// holds 0x4031 when a calibration is stored.
#pragma once

#include <array>
#include <cstdint>

namespace slotctl {

inline constexpr int gain_codes = 5;
inline constexpr int calibration_words = 11;
inline constexpr int calibration_marker_word = 10;
inline constexpr int calibration_marker = 0x4031;

struct Calibration {
    bool stored = false; // false: the neutral pairs below, no calibration
    std::array<uint16_t, gain_codes> gain{};
    std::array<int16_t, gain_codes> offset{};
};

// The pairs that leave a raw result as the module measured it: a factor of
// 4 (raw -8192..8191 onto the 16-bit counts) for gain codes 0 to 3; gain
// code 4 converts at hardware gain 2 (+-2.5 V) but scales its counts by 20 V,
// so a factor of 1/2. Offsets 0.
Calibration uncalibrated();

// The calibration in the words as I4031_EE_Read gives them (0 to 0xFFFF),
// words 0 to 10; uncalibrated() when word 10 is not the marker.
Calibration calibration_from_words(const std::array<int, calibration_words> &words);

} // namespace slotctl

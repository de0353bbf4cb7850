// The arithmetic of calibration and scaling, free of any bus access.
#pragma once

#include <array>
#include <cstdint>

namespace slotio::analog {

// The value of one calibrated count per gain code: full scale 10, 5, 2.5,
// 1.25 and 20 over 32768. Every factor is 5 times a power of two, so the
// double and the single form give the same product for every 16-bit count.
inline constexpr std::array<double, 5> scale_double{10.0 / 32768, 5.0 / 32768, 2.5 / 32768,
                                                    1.25 / 32768, 20.0 / 32768};
inline constexpr std::array<float, 5> scale_float{10.0f / 32768, 5.0f / 32768, 2.5f / 32768,
                                                  1.25f / 32768, 20.0f / 32768};

// The raw count times the gain word over 8192 (rounded toward minus
// infinity), plus the offset, held to the 16-bit range.
constexpr int calibrate(int raw, uint16_t gain, int16_t offset)
{
    const int64_t scaled = (static_cast<int64_t>(raw) * gain) >> 13;
    const int64_t value = scaled + offset;
    if (value > INT16_MAX)
        return INT16_MAX;
    if (value < INT16_MIN)
        return INT16_MIN;
    return static_cast<int>(value);
}

} // namespace slotio::analog

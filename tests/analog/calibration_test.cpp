// Calibration arithmetic and engineering values, without any bus: results are
// checked bit for bit against the scale factors' own bit patterns.
#include "analog/analog_state.h"
#include "analog/calibration.h"
#include "process_state.h"
#include "slotio.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace analog = slotio::analog;

namespace {

// One calibrated count per gain code, as single-precision bit patterns.
constexpr uint32_t factor_bits[5] = {0x39A00000, 0x39200000, 0x38A00000, 0x38200000, 0x3A200000};
// Valid only for gain codes 0 to 4, the indexes of `factor_bits`.
float factor(int gain) { return std::bit_cast<float>(factor_bits[gain]); }
// Comparing bit patterns tells +0.0 from -0.0 and leaves no tolerance.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// The process-wide tables and the selection state are reset before and after each test, so one
// test's table writes never reach another.
class Calibration : public ::testing::Test {
  protected:
    void SetUp() override { slotio::reset_process_state(); }
    void TearDown() override { slotio::reset_process_state(); }
};

struct FormulaCase {
    uint16_t gain;
    int16_t offset;
    int raw;
    int calibrated;
};

// The expectations fit (raw × gain) >> 13 + offset, saturated to the int16 range, with the shift
// rounding down. For example, 8191 × 32768 >> 13 = 32764, and -1 × 8193 >> 13 = -2. Also, 1 +
// 32767 saturates to 32767, and extreme raws such as INT_MAX saturate instead of wrapping.
const FormulaCase formula_cases[] = {{32768, 0, 8191, 32764},
                                     {32768, 0, -8192, -32768},
                                     {65535, 0, 8191, 32767},
                                     {8193, 0, -1, -2},
                                     {8192, -5, -1, -6},
                                     {8192, 0, 0, 0},
                                     {1, 0, -1, -1},
                                     {1, 0, 8191, 0},
                                     {8192, 32767, 1, 32767},
                                     {8192, -32768, -1, -32768},
                                     {8192, 32767, -1, 32766},
                                     {0, 123, INT_MIN, 123},
                                     {65535, 0, INT_MAX, 32767},
                                     {65535, 0, INT_MIN, -32768},
                                     {8192, -32768, INT_MAX, 32767},
                                     {16384, 100, -8192, -16284},
                                     {65535, 0, -1, -8}};

TEST_F(Calibration, FormulaMultipliesShiftsAddsAndSaturates)
{
    for (const FormulaCase &c : formula_cases)
        EXPECT_EQ(analog::calibrate(c.raw, c.gain, c.offset), c.calibrated)
            << c.gain << " " << c.offset << " " << c.raw;
}

// `I4031_Hex_Cal_Slot_Gain` copies the table pair into `ActGain`/`ActOffset` but not the gain
// code. `I4031_Hex_Cal` then calibrates with that copy, which is why zeroing the table cell first
// changes nothing.
TEST_F(Calibration, SlotGainCopiesThePairAndHexCalKeepsUsingIt)
{
    for (const FormulaCase &c : formula_cases) {
        Gain4031H[6][2] = c.gain;
        Offset4031H[6][2] = c.offset;
        EXPECT_EQ(I4031_Hex_Cal_Slot_Gain(6, 2, c.raw), c.calibrated);
        EXPECT_EQ(analog::ActGain, c.gain);
        EXPECT_EQ(analog::ActOffset, c.offset);
        EXPECT_EQ(analog::I4031H_CurGainMode, 0); // the gain code is not taken
        Gain4031H[6][2] = 0;
        Offset4031H[6][2] = 0;
        EXPECT_EQ(I4031_Hex_Cal(c.raw), c.calibrated); // the copy, not the table
    }
}

// The count is clamped to -32768 to 32767 before scaling; for example, 40000 is held at 32767. Any
// unsigned gain code above 4 gives +0.0.
TEST_F(Calibration, CalHexToFloatScalesTheHeldCount)
{
    struct Case {
        int count;
        unsigned gain;
        int held;
    };
    const Case cases[] = {{40000, 0, 32767},   {-32768, 4, -32768},  {32767, 3, 32767},
                          {-40000, 1, -32768}, {INT_MIN, 2, -32768}, {INT_MAX, 0, 32767},
                          {1, 4, 1},           {-1, 0, -1},          {0, 2, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(bits(CalHex_TO_FLOAT(c.count, c.gain)),
                  bits(static_cast<float>(c.held) * factor(static_cast<int>(c.gain))))
            << c.count << " " << c.gain;
    EXPECT_EQ(CalHex_TO_FLOAT(40000, 0), 9.99969482421875f);
    EXPECT_EQ(CalHex_TO_FLOAT(-32768, 4), -20.0f);
    for (unsigned gain : {5u, 6u, 0x80000000u, UINT_MAX})
        for (int count : {0, 1, -32768, 40000})
            EXPECT_EQ(bits(CalHex_TO_FLOAT(count, gain)), bits(0.0f)) << gain;
}

TEST_F(Calibration, HexToFloatUsesTheTablePairOfSlotAndGain)
{
    for (int g = 0; g < 5; ++g) {
        // The gains are 4096, 8192, 12288, 16384 and 20480 for codes 0 to 4. The offsets fall by 7
        // per code.
        Gain4031H[2][g] = static_cast<unsigned short>(8192 * (g + 1) / 2);
        Offset4031H[2][g] = static_cast<short>(-7 * g);
    }
    // Selecting first gives `ActGain` a nonzero value, so the check at the end proves that
    // `HEX_TO_FLOAT_Cal` leaves the selection alone.
    I4031_Hex_Cal_Slot_Gain(2, 3, 0);
    const uint16_t act_gain = analog::ActGain;
    for (int g = 0; g < 5; ++g)
        for (int raw : {-8192, -1, 0, 1, 8191, INT_MIN, INT_MAX}) {
            const int cal = analog::calibrate(raw, Gain4031H[2][g], Offset4031H[2][g]);
            EXPECT_EQ(bits(HEX_TO_FLOAT_Cal(raw, 2, g)), bits(static_cast<float>(cal) * factor(g)))
                << g << " " << raw;
        }
    // Codes above 4 are code 0; negative codes and other slots are refused.
    for (int g : {5, 7, INT_MAX})
        EXPECT_EQ(bits(HEX_TO_FLOAT_Cal(1000, 2, g)), bits(HEX_TO_FLOAT_Cal(1000, 2, 0))) << g;
    // Negative codes are refused with +0.0, while codes above 4 fall back to code 0. Refused slots
    // give +0.0 even though slot 0's table cell is set.
    for (int g : {-1, INT_MIN})
        EXPECT_EQ(bits(HEX_TO_FLOAT_Cal(1000, 2, g)), bits(0.0f)) << g;
    Gain4031H[0][0] = 8192;
    for (int slot : {0, 9, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(bits(HEX_TO_FLOAT_Cal(1000, slot, 0)), bits(0.0f)) << slot;
    EXPECT_EQ(analog::ActGain, act_gain); // the selection is not touched
}

// Includes values outside the 14-bit raw range, so the saturating paths are exercised too.
const std::vector<int> raws{-8192, -8191, -1, 0, 1, 4095, 8191, INT_MIN, INT_MAX, 40000, -40000};

TEST_F(Calibration, ArrayHexToFloatMatchesTheFactorsElementByElement)
{
    for (int g = 0; g < 5; ++g) {
        Gain4031H[5][g] = static_cast<unsigned short>(20000 + 3000 * g);
        Offset4031H[5][g] = static_cast<short>(50 - 40 * g);
    }
    struct Case {
        int gain;
        int column;
        float factor;
    };
    // In the array form, any code outside 0 to 4, negative ones included, calibrates with column 0
    // and is not scaled (factor 1.0). The single form would scale by code 0's factor instead, so
    // the two are compared only for codes 0 to 4.
    const Case cases[] = {{0, 0, factor(0)}, {1, 1, factor(1)},  {2, 2, factor(2)},
                          {3, 3, factor(3)}, {4, 4, factor(4)},  {5, 0, 1.0f},
                          {-1, 0, 1.0f},     {INT_MAX, 0, 1.0f}, {INT_MIN, 0, 1.0f}};
    for (const Case &c : cases) {
        // The two extra sentinel entries catch a write past `count`.
        std::vector<float> out(raws.size() + 2, -99.0f);
        ARRAY_HEX_TO_FLOAT_cal(raws.data(), out.data(), 5, c.gain,
                               static_cast<unsigned>(raws.size()));
        for (size_t i = 0; i < raws.size(); ++i) {
            const int cal =
                analog::calibrate(raws[i], Gain4031H[5][c.column], Offset4031H[5][c.column]);
            EXPECT_EQ(bits(out[i]), bits(static_cast<float>(cal) * c.factor))
                << c.gain << " " << raws[i];
        }
        EXPECT_EQ(out[raws.size()], -99.0f); // exactly count written
        if (c.gain >= 0 && c.gain <= 4) {    // and the single form agrees
            for (size_t i = 0; i < raws.size(); ++i) {
                EXPECT_EQ(bits(out[i]), bits(HEX_TO_FLOAT_Cal(raws[i], 5, c.gain)));
            }
        }
    }
}

// Unlike `CalHex_TO_FLOAT`, the array form does not clamp to 16 bits, and codes 5 and UINT_MAX
// multiply by 1.0. For example, 40000 stays 40000.0.
TEST_F(Calibration, ArrayCalHexToFloatDoesNotSaturate)
{
    for (unsigned g = 0; g < 5; ++g) {
        std::vector<float> out(raws.size(), -99.0f);
        ARRAY_CalHex_TO_FLOAT(raws.data(), out.data(), g, static_cast<unsigned>(raws.size()));
        for (size_t i = 0; i < raws.size(); ++i)
            EXPECT_EQ(bits(out[i]),
                      bits(static_cast<float>(raws[i]) * factor(static_cast<int>(g))));
    }
    float one = 0;
    const int big = 40000;
    for (unsigned g : {5u, UINT_MAX}) {
        ARRAY_CalHex_TO_FLOAT(&big, &one, g, 1);
        EXPECT_EQ(one, 40000.0f) << g;
    }
    // Within 16 bits both forms give the same value.
    for (int count : {-32768, -1, 0, 1, 32767})
        for (unsigned g = 0; g < 5; ++g) {
            ARRAY_CalHex_TO_FLOAT(&count, &one, g, 1);
            EXPECT_EQ(bits(one), bits(CalHex_TO_FLOAT(count, g)));
        }
}

TEST_F(Calibration, ArrayCallsWriteNothingWithoutBuffersOrWithCountZero)
{
    // A nonzero gain for slot 1 means any conversion that did run would overwrite the -1.0 values.
    Gain4031H[1][0] = 8192;
    const int in[2] = {100, 200};
    float out[2] = {-1.0f, -1.0f};
    ARRAY_HEX_TO_FLOAT_cal(in, out, 1, 0, 0);
    ARRAY_CalHex_TO_FLOAT(in, out, 0, 0);
    ARRAY_HEX_TO_FLOAT_cal(nullptr, out, 1, 0, 2);
    ARRAY_CalHex_TO_FLOAT(nullptr, out, 0, 2);
    ARRAY_HEX_TO_FLOAT_cal(in, nullptr, 1, 0, 2); // must not crash
    ARRAY_CalHex_TO_FLOAT(in, nullptr, 0, 2);
    // The slots 0, 9, -1 and INT_MIN are refused, so nothing is written.
    for (int slot : {0, 9, -1, INT_MIN})
        ARRAY_HEX_TO_FLOAT_cal(in, out, slot, 0, 2);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], -1.0f);
}

} // namespace

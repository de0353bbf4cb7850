// slotctl's pure helpers, with no bus: numbers on the command line, the
// dump table, the calibration words of the analog module's EEPROM.
#include "slotctl/calibration.h"
#include "slotctl/dump_table.h"
#include "slotctl/numbers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using namespace slotctl;

namespace {

constexpr uint64_t u64_max = std::numeric_limits<uint64_t>::max();

TEST(SlotctlNumbers, DecimalAndHexWithinTheRange)
{
    struct Case {
        const char *text;
        uint64_t min, max;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 0, 255, 0},
        {"255", 0, 255, 255},
        {"0x0", 0, 255, 0},
        {"0XfF", 0, 255, 255},
        {"010", 0, 255, 10}, // decimal, never octal
        {"5", 5, 5, 5},
        {"18446744073709551615", 0, u64_max, u64_max},
        {"0xffffffffffffffff", 0, u64_max, u64_max},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Number n = parse_number(c.text, c.min, c.max);
        EXPECT_TRUE(n.ok) << n.problem;
        EXPECT_EQ(n.value, c.value);
    }
}

TEST(SlotctlNumbers, RefusedWithTheReasonAndTheRange)
{
    struct Case {
        const char *text;
        uint64_t min, max;
        const char *problem;
    };
    const Case cases[] = {
        {"256", 0, 255, "is out of range (0 to 255)"},
        {"4", 5, 9, "is out of range (5 to 9)"},
        {"0x100", 0, 255, "is out of range (0 to 255)"},
        {"18446744073709551616", 0, u64_max, "is out of range (0 to 18446744073709551615)"},
        {"0x10000000000000000", 0, u64_max, "is out of range (0 to 18446744073709551615)"},
        {"-1", 0, 255, "is negative (0 to 255)"},
        {"-0", 0, 255, "is negative (0 to 255)"},
        {"", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"0x", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"+1", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {" 1", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"1 ", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"1.5", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"0x1g", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
        {"12ab", 0, 255, "is not a number (decimal or 0x-hex) (0 to 255)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Number n = parse_number(c.text, c.min, c.max);
        EXPECT_FALSE(n.ok);
        EXPECT_EQ(n.problem, c.problem);
    }
    EXPECT_EQ(number_problem("REG", "4096", parse_number("4096", 0, 2047)),
              "REG 4096 is out of range (0 to 2047)");
}

TEST(SlotctlNumbers, HexTextPadsButNeverCuts)
{
    EXPECT_EQ(hex_text(0, 2), "0x00");
    EXPECT_EQ(hex_text(0xf0, 4), "0x00f0");
    EXPECT_EQ(hex_text(0xdeadbeef, 8), "0xdeadbeef");
    EXPECT_EQ(hex_text(0x1ff, 2), "0x1ff");
    EXPECT_EQ(hex_text(u64_max, 0), "0xffffffffffffffff");
}

constexpr const char *header = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";

TEST(SlotctlDumpTable, RowsOfSixteenWithBlanksAndRefusedReads)
{
    // A slot test fixture's registers 0, 1 and 4; register 1 refused.
    EXPECT_EQ(dump_table({{4, true, 0x07}, {0, true, 0x40}, {1, false, 0}}),
              std::string(header) + "00: 40 XX       07\n");
    // A range across a row boundary: the first row starts blank.
    EXPECT_EQ(dump_table({{0x0e, true, 0xab}, {0x0f, true, 0xcd}, {0x10, true, 0x01}}),
              std::string(header) + "00:                                           ab cd\n" +
                  "10: 01\n");
    // A row between the first and the last with nothing read is still there.
    EXPECT_EQ(dump_table({{0x00, true, 1}, {0x20, true, 2}}),
              std::string(header) + "00: 01\n10:\n20: 02\n");
    EXPECT_EQ(dump_table({}), "");
}

TEST(SlotctlDumpTable, RegistersFrom0x100OnTakeThreeDigitLabels)
{
    EXPECT_EQ(dump_table({{0x7ff, true, 0x5a}, {0x7f0, true, 0xa5}}),
              "      0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
              "7f0: a5" +
                  std::string(43, ' ') + "5a\n");
}

TEST(SlotctlCalibration, PairsOnlyWithTheMarker)
{
    std::array<int, calibration_words> words{};
    words.fill(0xffff); // a blank EEPROM
    Calibration c = calibration_from_words(words);
    EXPECT_FALSE(c.stored);
    EXPECT_EQ(c.gain, uncalibrated().gain);
    EXPECT_EQ(c.offset, uncalibrated().offset);

    // Gain code g: word 2g the gain, word 2g + 1 the offset, two's complement.
    words = {8210, 0xfffd, 8192, 3, 0x8000, 0x8000, 0xffff, 0x7fff, 1024, 0, calibration_marker};
    c = calibration_from_words(words);
    EXPECT_TRUE(c.stored);
    EXPECT_EQ(c.gain, (std::array<uint16_t, 5>{8210, 8192, 0x8000, 0xffff, 1024}));
    EXPECT_EQ(c.offset, (std::array<int16_t, 5>{-3, 3, -32768, 32767, 0}));
}

TEST(SlotctlCalibration, NeutralPairsKeepTheModulesOwnScale)
{
    // Codes 0 to 3: raw -8192..8191 times 4 onto the counts of the same
    // full scale. Code 4 converts at hardware gain 2 (+-2.5 V) but its counts
    // stand for +-20 V: 2.5 / 20 of that factor.
    const Calibration c = uncalibrated();
    EXPECT_FALSE(c.stored);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(c.gain[g], 4 * 8192);
    EXPECT_EQ(c.gain[4], 4 * 8192 * 2.5 / 20);
    EXPECT_EQ(c.offset, (std::array<int16_t, 5>{}));
}

} // namespace

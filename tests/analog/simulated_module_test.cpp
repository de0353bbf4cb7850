// The analog calls against the simulated module: the EEPROM operations
// through a 93C46 that decodes the wires as the chip does, and conversions
// read, calibrated and scaled end to end.
#include "sim/kinds/analog/analog_module.h"
#include "support/sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace slotio_test;

namespace {

constexpr int slot = 3;

// Bit-reverses the low `bits` bits of `v`: the chip takes addresses and data
// most significant bit first, the library shifts them least significant
// first, so the chip holds each word reversed at the reversed address.
uint32_t reversed(uint32_t v, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        out |= ((v >> i) & 1u) << (bits - 1 - i);
    return out;
}

using SimulatedAnalog = ModuleSlotTest<pacsim::AnalogModule, slot>;

TEST_F(SimulatedAnalog, WordsWrittenReadBackAndSitReversedInTheChip)
{
    pacsim::Eeprom93C46 &chip = module->eeprom();
    chip.set_busy_reads(3);
    struct Case {
        int address;
        int data;
    };
    const Case cases[] = {{0, 0x0001},  {1, 0x8000},  {5, 0x1234},
                          {62, 0xFFFE}, {63, 0x0000}, {17, 0xA5C3}};
    I4031_EE_WriteEnable(slot);
    EXPECT_TRUE(chip.write_enabled());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(I4031_EE_Write(slot, c.address, c.data), 1);
        EXPECT_EQ(chip.word(static_cast<int>(reversed(static_cast<uint32_t>(c.address), 6))),
                  reversed(static_cast<uint32_t>(c.data), 16));
    }
    for (const Case &c : cases)
        EXPECT_EQ(I4031_EE_Read(slot, c.address), c.data) << c.address;

    // Erase sets the word to all ones; address 64 is word 0.
    EXPECT_EQ(I4031_EE_Erease(slot, 0, 5), 1);
    EXPECT_EQ(I4031_EE_Read(slot, 5), 0xFFFF);
    EXPECT_EQ(I4031_EE_Write(slot, 64, 0x0F0F), 1);
    EXPECT_EQ(I4031_EE_Read(slot, 0), 0x0F0F);

    // Once writing is disabled a write changes nothing.
    I4031_EE_WriteDisable(slot, 0);
    EXPECT_FALSE(chip.write_enabled());
    I4031_EE_Write(slot, 17, 0x1111);
    EXPECT_EQ(I4031_EE_Read(slot, 17), 0xA5C3);
    EXPECT_EQ(chip.counters().refused_disabled, 1u);
    EXPECT_EQ(chip.counters().aborted, 0u);
    // Every operation ends with CS low.
    EXPECT_EQ(module->control() & pacsim::AnalogModule::cs_bit, 0);
}

TEST_F(SimulatedAnalog, AChipThatNeverFinishesTimesOutWithCsDropped)
{
    pacsim::Eeprom93C46 &chip = module->eeprom();
    chip.set_never_ready(true);
    I4031_EE_WriteEnable(slot);
    sim().clear();
    EXPECT_EQ(I4031_EE_Write(slot, 9, 0x4031), 0);
    EXPECT_EQ(I4031_EE_Erease(slot, 0, 9), 0);
    EXPECT_EQ(module->control() & pacsim::AnalogModule::cs_bit, 0);
    // Each wait gave up after its 2550 status reads.
    size_t status_reads = 0;
    for (const pacsim::TraceEntry &e : sim().trace)
        if (e.code == SLOT_READ_REG && e.sent[6] == 3)
            ++status_reads;
    EXPECT_EQ(status_reads, 2u * 2550u);
}

TEST_F(SimulatedAnalog, ReadingsAreCalibratedAndScaledToVolts)
{
    module->set_input(9, 2.0);
    module->set_input(4, -7.5);
    module->set_gain_error(1.002);
    module->set_offset_error(-3);
    // The pair that takes out this module's errors at gain code 0:
    // counts = (raw * 32704 >> 13) + 12.
    Gain4031H[slot][0] = 32704;
    Offset4031H[slot][0] = 12;
    I4031_SetChannelGainMode(slot, 9, 0, 0);
    EXPECT_EQ(module->channel(), 9);
    const int raw = I4031_GetCurAdChannel_Hex(slot);
    EXPECT_EQ(raw, pacsim::AnalogModule::count_of(2.0, 0, 1.002, -3));
    const int counts = I4031_Hex_Cal(raw);
    EXPECT_NEAR(CalHex_TO_FLOAT(counts, 0), 2.0, 0.0015);
    EXPECT_NEAR(I4031_GetCurAdChannel_Float_Cal(slot), 2.0, 0.0015);

    int block[4];
    I4031_AD_POLLING_Cal(slot, 4, 0, 4, block);
    float volts[4];
    ARRAY_CalHex_TO_FLOAT(block, volts, 0, 4);
    for (float v : volts)
        EXPECT_NEAR(v, -7.5, 0.0015);

    // Past the full scale of the gain the module clips.
    I4031_SetChannelGainMode(slot, 4, 3, 0);
    EXPECT_EQ(I4031_GetCurAdChannel_Hex(slot), -8192);
}

// Raw results have 14 bits and calibrated counts 16: the gain word that
// leaves the module's reading as it is is 32768 (4096 for gain code 4, which
// converts at hardware gain 2 but is scaled to 20 V), and 8192 gives a
// quarter.
TEST_F(SimulatedAnalog, A32768TableGivesTheInputBackAnd8192AQuarter)
{
    struct Case {
        int gain;
        double volts; // three quarters of the gain's full scale, or its negative
        unsigned short neutral;
    };
    const Case cases[] = {{0, 7.5, 32768},
                          {1, -3.75, 32768},
                          {2, 1.875, 32768},
                          {3, -0.9375, 32768},
                          {4, 1.875, 4096}};
    const double full_scale[] = {10, 5, 2.5, 1.25, 20};
    auto fill = [](unsigned short word) {
        for (auto &row : Gain4031H)
            for (unsigned short &g : row)
                g = word;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gain);
        const int channel = 8 + c.gain;
        module->set_input(channel, c.volts);
        const double one_count = full_scale[c.gain] / 32768;
        fill(c.neutral);
        I4031_SetChannelGainMode(slot, channel, c.gain, 0);
        EXPECT_NEAR(I4031_GetCurAdChannel_Float_Cal(slot), c.volts, one_count);
        if (c.gain < 4) {
            fill(8192);
            I4031_SetChannelGainMode(slot, channel, c.gain, 0);
            EXPECT_NEAR(I4031_GetCurAdChannel_Float_Cal(slot), c.volts / 4, one_count);
        }
    }
}

} // namespace

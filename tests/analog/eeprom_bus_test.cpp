// The module's EEPROM bus: one register-0 write per wire change from the
// slot's image, instruction frames least significant bit first, DO in bit 6
// of register 3, and the bounded wait for a programming cycle.
#include "analog/analog_state.h"
#include "support/analog_module.h"
#include "support/sim_fixture.h"

#include <climits>

using namespace slotio_test;

namespace {

// Bits of the register-0 image: chip select, clock and data in. A fresh image is 0x12, which has
// CS set.
constexpr uint32_t cs = 0x02, sk = 0x04, di = 0x08;

// The DI level at each rising clock edge of a register-0 write sequence that
// starts from a fresh image.
std::vector<int> clocked_bits(const std::vector<uint32_t> &writes)
{
    std::vector<int> bits;
    // The first write is compared with the fresh image, so a sequence that begins by raising SK
    // counts that edge.
    uint32_t previous = slotio::analog::image_start;
    for (uint32_t w : writes) {
        if ((w & sk) && !(previous & sk))
            bits.push_back((w & di) ? 1 : 0);
        previous = w;
    }
    return bits;
}

// Bits `first` to `first + n - 1` as a number, the first bit lowest.
uint32_t lsb_first(const std::vector<int> &bits, size_t first, size_t n)
{
    uint32_t value = 0;
    // Stops at the end of the capture, so a short frame gives a partial value instead of reading
    // past the vector.
    for (size_t i = 0; i < n && first + i < bits.size(); ++i)
        value |= static_cast<uint32_t>(bits[first + i]) << i;
    return value;
}

class EepromBus : public ModuleSlotTest<ScriptedAnalog, 4> {
  protected:
    // The register-0 values in write order, which are the successive wire states.
    std::vector<uint32_t> line_writes() { return writes_to(sim(), 0); }
    // Register 3 is where DO is sampled, so this counts the DO samples.
    size_t status_reads()
    {
        size_t n = 0;
        for (const RegOp &op : reg_ops(sim()))
            n += op.kind == 'R' && op.reg == 3;
        return n;
    }
};

TEST_F(EepromBus, WriteEnableOnAFreshImage)
{
    I4031_EE_WriteEnable(card_no);
    // There is one leading write of the image, and each of 10 bits is written as a triple: set DI,
    // raise SK, lower SK. That makes 0x12,0x16,0x12 for a 0 and 0x1A,0x1E,0x1A for a 1. A final
    // 0x10 drops CS, for 32 writes in all. The bits after the start bit read 0x0C least
    // significant first.
    const std::vector<uint32_t> expected{0x12, 0x12, 0x16, 0x12, 0x1A, 0x1E, 0x1A, 0x12,
                                         0x16, 0x12, 0x12, 0x16, 0x12, 0x1A, 0x1E, 0x1A,
                                         0x1A, 0x1E, 0x1A, 0x12, 0x16, 0x12, 0x12, 0x16,
                                         0x12, 0x12, 0x16, 0x12, 0x12, 0x16, 0x12, 0x10};
    EXPECT_EQ(line_writes(), expected);
    EXPECT_EQ(sim().trace.size(), expected.size()); // nothing but those writes
    for (const pacsim::TraceEntry &e : sim().trace)
        EXPECT_EQ(e.slot, card_no);
    EXPECT_EQ(slotio::analog::Data93C46[card_no], 0x10);
    // The instruction byte is also kept per slot, here 12 (0x0C).
    EXPECT_EQ(slotio::analog::_OPcode[card_no], 12);
}

TEST_F(EepromBus, LinePrimitivesChangeOneBitAndWriteTheImageToTheirRegister)
{
    struct Case {
        void (*call)(int, int);
        uint8_t image;
    };
    // Applied in turn, starting from 0x12.
    const Case cases[] = {{SetSK, 0x16}, {SetDI, 0x1E}, {ClrCS, 0x1C},   {ClrSK, 0x18},
                          {ClrDI, 0x10}, {SetCS, 0x12}, {SetClock, 0x12}};
    for (const Case &c : cases) {
        sim().clear();
        c.call(card_no, 7);
        EXPECT_EQ(slotio::analog::Data93C46[card_no], c.image);
        ASSERT_FALSE(sim().trace.empty());
        EXPECT_EQ(reg_ops(sim()).back(), (RegOp{'W', 7, c.image}));
    }
    // SetClock is two edges: SK up, SK down.
    EXPECT_EQ(reg_ops(sim()), (std::vector<RegOp>{{'W', 7, 0x16}, {'W', 7, 0x12}}));
}

TEST_F(EepromBus, GetDoAnswersBitSixInPlace)
{
    // The result is bit 6 masked in place, 0x40 or 0, and never shifted to 1.
    const std::pair<uint32_t, int> cases[] = {{0x40, 0x40}, {0xFF, 0x40}, {0xBF, 0}, {0x00, 0}};
    for (auto [reg3, expected] : cases) {
        module->status = reg3;
        EXPECT_EQ(GetDO(card_no, 3), expected) << std::hex << reg3;
    }
}

TEST_F(EepromBus, InstructionBytesFollowTheStartBitLeastSignificantFirst)
{
    module->status = 0x40; // DO high: reads end early, writes see ready at once
    struct Case {
        const char *what;
        void (*run)(int slot);
        uint32_t byte;
    };
    // Addresses wrap modulo 64: 64 and INT_MIN send the same byte as address 0, and -1 the same as
    // 63. Erase takes its address from the third argument and ignores the second.
    const Case cases[] = {
        {"read 5", [](int s) { I4031_EE_Read(s, 5); }, 0x15},
        {"read 63", [](int s) { I4031_EE_Read(s, 63); }, 0xFD},
        {"read 64 is word 0", [](int s) { I4031_EE_Read(s, 64); }, 0x01},
        {"read -1", [](int s) { I4031_EE_Read(s, -1); }, 0xFD},
        {"read INT_MIN", [](int s) { I4031_EE_Read(s, INT_MIN); }, 0x01},
        {"write 5", [](int s) { I4031_EE_Write(s, 5, 0); }, 0x16},
        {"erase 5", [](int s) { I4031_EE_Erease(s, 99, 5); }, 0x17},
        {"erase 63", [](int s) { I4031_EE_Erease(s, 0, 63); }, 0xFF},
        {"erase 64", [](int s) { I4031_EE_Erease(s, 0, 64); }, 0x03},
        {"write enable", [](int s) { I4031_EE_WriteEnable(s); }, 0x0C},
        {"write disable", [](int s) { I4031_EE_WriteDisable(s, 5); }, 0x00},
    };
    for (const Case &c : cases) {
        sim().clear();
        slotio::analog::Data93C46[card_no] = slotio::analog::image_start;
        c.run(card_no);
        const std::vector<int> bits = clocked_bits(line_writes());
        ASSERT_GE(bits.size(), 10u) << c.what;
        EXPECT_EQ(bits[0], 0) << c.what;
        EXPECT_EQ(bits[1], 1) << c.what; // start bit
        EXPECT_EQ(lsb_first(bits, 2, 8), c.byte) << c.what;
        EXPECT_EQ(slotio::analog::_OPcode[card_no], c.byte) << c.what;
        EXPECT_EQ(line_writes().back() & cs, 0u) << c.what << ": CS dropped at the end";
    }
}

TEST_F(EepromBus, WriteShiftsTheDataOutLeastSignificantFirstThenWaits)
{
    module->status = 0x40;
    for (uint32_t data : {0x0001u, 0x8000u, 0xA5C3u, 0xFFFFu, 0x0000u}) {
        sim().clear();
        slotio::analog::Data93C46[card_no] = slotio::analog::image_start;
        // It returns 1 when DO is high at the first status read after the frame.
        EXPECT_EQ(I4031_EE_Write(card_no, 9, static_cast<int>(data)), 1);
        const std::vector<int> bits = clocked_bits(line_writes());
        // 0, start, 8 instruction bits, 16 data bits, the ready wait's clock.
        ASSERT_EQ(bits.size(), 2u + 8u + 16u + 1u) << std::hex << data;
        // The 16 data bits follow the frame's 10 and come before the ready wait's single clock.
        EXPECT_EQ(lsb_first(bits, 10, 16), data);
        EXPECT_EQ(status_reads(), 1u);
    }
    // 0x0001 puts a 1 and then fifteen 0 bits on the wire.
    sim().clear();
    slotio::analog::Data93C46[card_no] = slotio::analog::image_start;
    I4031_EE_Write(card_no, 0, 1);
    const std::vector<int> bits = clocked_bits(line_writes());
    std::vector<int> data_bits(bits.begin() + 10, bits.begin() + 26);
    std::vector<int> expected(16, 0);
    expected[0] = 1;
    EXPECT_EQ(data_bits, expected);
}

// `I4031_ReadEnd` sends a CS-low clock pulse, raises CS again, then samples DO up to 2550 times.
// The read that sees DO high is counted, so ready after 2549 low reads takes 2550 reads and
// returns 1.
TEST_F(EepromBus, ReadEndGivesUpAfterExactly2550LowReads)
{
    module->status = 0xBF; // everything but DO
    EXPECT_EQ(I4031_ReadEnd(card_no), 0);
    EXPECT_EQ(status_reads(), 2550u);
    // ClrCS, the clock pulse, SetCS, then nothing but status reads.
    const std::vector<RegOp> ops = reg_ops(sim());
    ASSERT_EQ(ops.size(), 4u + 2550u);
    EXPECT_EQ(std::vector<RegOp>(ops.begin(), ops.begin() + 4),
              (std::vector<RegOp>{{'W', 0, 0x10}, {'W', 0, 0x14}, {'W', 0, 0x10}, {'W', 0, 0x12}}));

    // Ready on the last allowed read, and on the first.
    for (size_t low_reads : {2549u, 0u}) {
        sim().clear();
        module->status = 0;
        module->status_queue.assign(low_reads, 0);
        module->status_queue.push_back(0x40);
        EXPECT_EQ(I4031_ReadEnd(card_no), 1);
        EXPECT_EQ(status_reads(), low_reads + 1);
    }
}

// A timed-out write or erase returns 0 after 2550 status reads and still ends with CS low.
TEST_F(EepromBus, WriteAndEraseReportATimeOutAndDropCs)
{
    module->status = 0;
    EXPECT_EQ(I4031_EE_Write(card_no, 3, 0x1234), 0);
    EXPECT_EQ(status_reads(), 2550u);
    EXPECT_EQ(line_writes().back() & cs, 0u);
    sim().clear();
    EXPECT_EQ(I4031_EE_Erease(card_no, 0, 3), 0);
    EXPECT_EQ(status_reads(), 2550u);
    EXPECT_EQ(line_writes().back() & cs, 0u);
}

// After the address, one status read samples a dummy bit that must be low; it has no clock pulse
// of its own. Sixteen data bits then follow, least significant first, each after a clock: 17 reads
// and 26 clocked bits in all.
TEST_F(EepromBus, ReadTakesSixteenBitsAfterALowDummyBit)
{
    const uint16_t word = 0xA5C3;
    module->status_queue.push_back(0); // the dummy 0 after the address
    for (int i = 0; i < 16; ++i)
        module->status_queue.push_back(((word >> i) & 1) ? 0x40 : 0xBF);
    EXPECT_EQ(I4031_EE_Read(card_no, 7), word);
    EXPECT_EQ(status_reads(), 17u);
    EXPECT_EQ(line_writes().back() & cs, 0u);
    // Each bit is read after its clock pulse.
    const std::vector<int> bits = clocked_bits(line_writes());
    EXPECT_EQ(bits.size(), 10u + 16u);
}

// A high DO at the dummy read ends the read at once: it returns 0 after one status read, and the
// image goes to 0x10.
TEST_F(EepromBus, ReadWithDoHighAfterTheFrameReturnsZero)
{
    module->status = 0x40;
    EXPECT_EQ(I4031_EE_Read(card_no, 7), 0);
    EXPECT_EQ(status_reads(), 1u);
    EXPECT_EQ(line_writes().back(), 0x10u); // CS dropped right after the one read
}

TEST_F(EepromBus, Read2ByteFirstBitLowest)
{
    // The first sampled DO is bit 0, so a single high first read gives 0x0001.
    module->status_queue.push_back(0x40);
    for (int i = 1; i < 16; ++i)
        module->status_queue.push_back(0);
    EXPECT_EQ(I4031_Read2Byte(card_no), 0x0001);
    module->status = 0x40;
    EXPECT_EQ(I4031_Read2Byte(card_no), 0xFFFF);
}

// Slots 0 and 9 open without error, so their refusal comes from the library's range check. Copying
// both arrays first proves that no image or instruction byte changes for any refused slot.
TEST_F(EepromBus, SlotsOutsideOneToEightAreRefusedWithoutARequest)
{
    ASSERT_EQ(Open_Slot(0), 0);
    ASSERT_EQ(Open_Slot(9), 0);
    module->status = 0x40;
    const auto images = slotio::analog::Data93C46;
    const auto opcodes = slotio::analog::_OPcode;
    for (int slot : {0, 9, 10, -1, INT_MIN, INT_MAX}) {
        sim().clear();
        ClrCS(slot, 0);
        SetCS(slot, 0);
        ClrSK(slot, 0);
        SetSK(slot, 0);
        ClrDI(slot, 0);
        SetDI(slot, 0);
        SetClock(slot, 0);
        EXPECT_EQ(GetDO(slot, 3), 0);
        I4031_OPcode(slot);
        I4031_WrData8(slot);
        I4031_WrData16(slot, 0xFFFF);
        EXPECT_EQ(I4031_Read2Byte(slot), 0);
        EXPECT_EQ(I4031_ReadEnd(slot), 0);
        EXPECT_EQ(I4031_EE_Read(slot, 1), 0);
        EXPECT_EQ(I4031_EE_Write(slot, 1, 1), 0);
        EXPECT_EQ(I4031_EE_Erease(slot, 0, 1), 0);
        I4031_EE_WriteEnable(slot);
        I4031_EE_WriteDisable(slot, 0);
        EXPECT_TRUE(sim().trace.empty()) << slot;
        EXPECT_EQ(slotio::analog::Data93C46, images) << slot;
        EXPECT_EQ(slotio::analog::_OPcode, opcodes) << slot;
    }
}

TEST_F(EepromBus, EachSlotKeepsItsOwnImage)
{
    // SetDI on a fresh image gives 0x1A in that slot only, and every other slot keeps its fresh
    // 0x12.
    SetDI(card_no, 0);
    EXPECT_EQ(slotio::analog::Data93C46[card_no], 0x1A);
    for (int slot = 0; slot < slotio::analog::table_slots; ++slot) {
        if (slot != card_no) {
            EXPECT_EQ(slotio::analog::Data93C46[slot], 0x12) << slot;
        }
    }
}

} // namespace

// The encoder driver: control bytes, byte-wise counter reads, index inputs,
// and the software counts that extend the 16-bit counters.
#include "sim/model/modules.h"
#include "slot/card_table.h"
#include "support/sim_fixture.h"

using namespace slotio_test;

namespace {

// Counters whose bytes the test sets; the control bytes written are kept.
struct Counters : pacsim::Module {
    // ID 13 is the one that I4052_REGISTRATION accepts.
    Counters() : Module(13) {}
    // count holds one 16-bit counter for each axis. ctrl keeps the last control byte written for
    // each axis.
    std::array<uint16_t, 3> count{};
    std::array<uint8_t, 3> ctrl{};
    uint8_t index = 0;
    uint32_t read(uint32_t reg) const override
    {
        // Registers 1 to 3 give one byte of axis 1 to 3's counter. Bit 0 of that axis's control
        // byte selects the high byte; otherwise the low byte is returned.
        if (reg >= 1 && reg <= 3) {
            const uint16_t c = count[reg - 1];
            return (ctrl[reg - 1] & 1) ? c >> 8 : c & 0xff;
        }
        if (reg == 4)
            return index;
        return Module::read(reg);
    }
    void write(uint32_t reg, uint32_t value) override
    {
        // Registers 0 to 2 are the control bytes of axes 1 to 3; writes to any other register are
        // dropped.
        if (reg <= 2)
            ctrl[reg] = static_cast<uint8_t>(value);
    }
};

struct Op {
    char kind; // 'W' write, 'R' read
    uint32_t reg;
    uint32_t value;
    bool operator==(const Op &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Op &op)
{
    return out << op.kind << op.reg << "=0x" << std::hex << op.value << std::dec;
}

class Encoder : public ModuleSlotTest<Counters, 6> {
  protected:
    Counters *&enc = module;
    // Any request that is not a write is taken to be a register read. The trace is cleared
    // afterwards, so each call returns only the requests made since the previous call.
    std::vector<Op> ops()
    {
        std::vector<Op> out;
        for (const pacsim::TraceEntry &e : sim().trace)
            out.push_back(e.code == SLOT_WRITE_REG ? Op{'W', e.sent[6], e.sent[1]}
                                                   : Op{'R', e.sent[6], e.answer[1]});
        sim().clear();
        return out;
    }
    const slotio::CardRecord &rec() const { return slotio::card[card_no]; }
};

TEST_F(Encoder, RegistrationWantsIdThirteen)
{
    EXPECT_EQ(I4052_REGISTRATION(card_no, 42), 1);
    EXPECT_EQ(rec().user_value, 42);
    // A module with ID 14 is refused, and the user value stored by the earlier call is kept.
    controller.install(card_no, pacsim::make_module(14));
    EXPECT_EQ(I4052_REGISTRATION(card_no, 43), 0);
    EXPECT_EQ(rec().user_value, 42);
}

TEST_F(Encoder, InitCardWritesModesWithTheResetPulse)
{
    // Each mode byte is written twice, first as (mode & ~4) | 3 and then as mode | 7. For example,
    // 0x15 is written as 0x13 and then 0x17.
    I4052_INIT_CARD(card_no, 0x00, 0xff, 0x15);
    EXPECT_EQ(ops(), (std::vector<Op>{{'W', 0, 0x03},
                                      {'W', 1, 0xfb},
                                      {'W', 2, 0x13},
                                      {'W', 0, 0x07},
                                      {'W', 1, 0xff},
                                      {'W', 2, 0x17}}));
}

TEST_F(Encoder, CountReadIsFiveRequests)
{
    // This ops() call discards the init writes so that only the count read is compared.
    I4052_INIT_CARD(card_no, 0x08, 0x10, 0x18);
    ops();
    enc->count[1] = 0x1234;
    EXPECT_EQ(I4052_GET_ENCODER(card_no, 2), 0x1234);
    // Axis 2 uses control register 1 and counter register 2. The read writes 0x14 and reads the
    // low byte, writes 0x15 (bit 0 set) and reads the high byte, then restores 0x17.
    EXPECT_EQ(ops(),
              (std::vector<Op>{
                  {'W', 1, 0x14}, {'R', 2, 0x34}, {'W', 1, 0x15}, {'R', 2, 0x12}, {'W', 1, 0x17}}));
    EXPECT_EQ(I4052_GET_ENCODER(card_no, 0), 0);
    EXPECT_EQ(I4052_GET_ENCODER(card_no, 4), 0);
    EXPECT_TRUE(ops().empty());
}

TEST_F(Encoder, ResetEncoderPulsesBitTwo)
{
    I4052_INIT_CARD(card_no, 0x28, 0, 0);
    ops();
    I4052_RESET_ENCODER(card_no, 1);
    // Mode 0x28 is pulsed as 0x2b and then 0x2f, the same pattern that INIT_CARD writes.
    EXPECT_EQ(ops(), (std::vector<Op>{{'W', 0, 0x2b}, {'W', 0, 0x2f}}));
    I4052_RESET_ENCODER(card_no, 9);
    EXPECT_TRUE(ops().empty());
}

TEST_F(Encoder, IndexInputsAreTheLowThreeBits)
{
    enc->index = 0xfd;
    // 0xfd masked to its low three bits is 5.
    EXPECT_EQ(I4052_GET_INDEX(card_no), 5);
}

struct StepCase {
    uint16_t last;
    uint16_t now;
    long step;
};

TEST_F(Encoder, ExtendedCountStepsAcrossTheWrap)
{
    const StepCase cases[] = {
        {0xfff0, 0x0010, 32},    {0x0010, 0xfff0, -32}, {0x0000, 0x8000, -32768},
        {0x0000, 0x7fff, 32767}, {0x1234, 0x1234, 0},
    };
    for (const StepCase &c : cases) {
        // Zeroing the record keeps one case's baseline and count out of the next; index 2 is axis
        // 3.
        slotio::card[card_no] = {};
        slotio::card[card_no].enc_last[2] = c.last;
        slotio::card[card_no].enc_count[2] = 1000;
        enc->count[2] = c.now;
        EXPECT_EQ(I4052_GET_ENCODER32(card_no, 3), 1000 + c.step) << c.last << " " << c.now;
        EXPECT_EQ(rec().enc_last[2], c.now);
    }
}

TEST_F(Encoder, ManySmallStepsAddUpPastSixteenBits)
{
    long expected = 0;
    uint16_t hw = 0;
    for (int i = 0; i < 40; ++i) {
        // Each step stays under 32768, so every wrap of the 16-bit counter is counted correctly.
        // The total reaches 20 × 30000 − 20 × 25000 = 100000, well past 16 bits.
        const int step = (i < 20) ? 30000 : -25000;
        hw = static_cast<uint16_t>(hw + step);
        expected += step;
        enc->count[0] = hw;
        EXPECT_EQ(I4052_GET_ENCODER32(card_no, 1), expected);
    }
}

TEST_F(Encoder, ResetExtendedCountMovesEveryBaseline)
{
    enc->count = {100, 200, 300};
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 2), 200); // first update counts from 0
    enc->count = {150, 260, 390};                    // every axis moves
    I4052_RESET_ENCODER32(card_no, 1);
    EXPECT_EQ(rec().enc_count[0], 0);
    enc->count = {170, 270, 400};
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 1), 20);  // movement since the reset
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 2), 210); // lost the 60 made before the reset
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 3), 310);
    // Axis 4: all three axes updated, 0 returned; the reset reads all three too.
    enc->count = {171, 271, 401};
    sim().clear();
    // 15 requests means five for each of the three axes. Axis 1 has moved from 170 to 171, so its
    // count goes from 20 to 21.
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 4), 0);
    EXPECT_EQ(sim().trace.size(), 15u);
    EXPECT_EQ(rec().enc_count[0], 21);
    sim().clear();
    // Axis 0 still reads all three counters, but no count is cleared.
    I4052_RESET_ENCODER32(card_no, 0);
    EXPECT_EQ(sim().trace.size(), 15u);
    EXPECT_EQ(rec().enc_count[0], 21);
}

TEST_F(Encoder, HardwareResetCountsAsAStepUnlessTheExtendedCountIsResetToo)
{
    enc->count[0] = 500;
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 1), 500);
    // Going from 500 to 0 is a step of −500, so the extended count falls back to 0.
    enc->count[0] = 0; // the hardware counter was cleared
    EXPECT_EQ(I4052_GET_ENCODER32(card_no, 1), 0);
}

TEST_F(Encoder, CardsOutsideTheTableAreRefused)
{
    for (unsigned char bad : {20, 21, 255}) {
        EXPECT_EQ(I4052_REGISTRATION(bad, 1), 0);
        I4052_INIT_CARD(bad, 1, 2, 3);
        EXPECT_EQ(I4052_GET_ENCODER(bad, 1), 0);
        I4052_RESET_ENCODER(bad, 1);
        EXPECT_EQ(I4052_GET_INDEX(bad), 0);
        I4052_ENCODER32_ISR(bad);
        I4052_RESET_ENCODER32(bad, 1);
        EXPECT_EQ(I4052_GET_ENCODER32(bad, 1), 0);
    }
    EXPECT_TRUE(sim().trace.empty());
}

} // namespace

// Selection, conversion and block acquisition on a module whose status and
// result registers the test scripts.
#include "analog/analog_state.h"
#include "support/analog_module.h"
#include "support/sim_fixture.h"

#include <bit>
#include <climits>

using namespace slotio_test;
namespace analog = slotio::analog;

namespace {

constexpr uint32_t ready = 0x80;

// Fixture for tests that call the library at `card_no` and script the simulated module through
// `module->status`, `module->result` and `module->status_queue`. Each case calls `sim().clear()`
// first, so `reg_ops` and `trace` hold only that case's requests.
class Acquisition : public ModuleSlotTest<ScriptedAnalog, 3> {
  protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the table values written below are the ones every test
        // starts from.
        ModuleSlotTest::SetUp();
        // A distinct pair in every cell, so a wrong column shows.
        for (int s = 0; s < analog::table_slots; ++s)
            for (int g = 0; g < analog::gain_codes; ++g) {
                // For example, slot 3 and gain code 2 get gain 8494 and offset -32. Because no two
                // cells share a value, a comparison against `ActGain` shows exactly which cell was
                // copied.
                Gain4031H[s][g] = static_cast<unsigned short>(8192 + 100 * s + g);
                Offset4031H[s][g] = static_cast<short>(-10 * s - g);
            }
    }
    // Counts the register operations of one kind ('R' or 'W') on one register since the last
    // `sim().clear()`. Each comparison adds 0 or 1.
    size_t count_ops(char kind, uint32_t reg)
    {
        size_t n = 0;
        for (const RegOp &op : reg_ops(sim()))
            n += op.kind == kind && op.reg == reg;
        return n;
    }
};

// Each call writes the selection byte to register 1 and then three control writes to register 0.
// It sleeps exactly one simulated microsecond and remembers the gain code and that code's
// calibration pair.
TEST_F(Acquisition, SelectionByteAndControlWrites)
{
    struct Case {
        int channel, gain, mode;
        uint32_t selection;
        std::vector<uint32_t> control;
    };
    const std::vector<uint32_t> plain{0x00, 0x80, 0x00};
    // The cases cover channels past 15, negative channels and INT_MIN. A nonzero mode (1 or -7)
    // makes the first control write 0x40 instead of 0x00. Gain codes 2 and 4 give the same
    // selection byte 0x15 for channel 5.
    const Case cases[] = {
        {9, 1, 0, 0x89, plain},
        {5, 4, 0, 0x15, plain}, // gain code 4 runs as hardware gain 2
        {5, 2, 0, 0x15, plain},
        {0, 0, 1, 0x00, {0x40, 0x80, 0x00}},
        {3, 3, -7, 0x1B, {0x40, 0x80, 0x00}},
        {15, 3, 0, 0x9F, plain},
        {16, 0, 0, 0x00, plain}, // channel bits above 3 are dropped
        {-1, 2, 0, 0x97, plain},
        {INT_MIN, 1, 0, 0x08, plain},
    };
    for (const Case &c : cases) {
        sim().clear();
        const int64_t slept = sim().slept_us;
        I4031_SetChannelGainMode(card_no, c.channel, c.gain, c.mode);
        std::vector<RegOp> expected{{'W', 1, c.selection}};
        for (uint32_t v : c.control)
            expected.push_back({'W', 0, v});
        EXPECT_EQ(reg_ops(sim()), expected) << c.channel << "/" << c.gain;
        EXPECT_EQ(sim().slept_us - slept, 1);
        // The stored code stays 4 for the gain-4 case, and `ActGain` comes from column 4, not from
        // column 2.
        EXPECT_EQ(analog::I4031H_CurGainMode, c.gain);
        EXPECT_EQ(analog::ActGain, Gain4031H[card_no][c.gain]);
        EXPECT_EQ(analog::ActOffset, Offset4031H[card_no][c.gain]);
    }
}

// Parameterised over the two single-conversion calls, which take a slot and return the raw count.
class Conversion : public Acquisition, public ::testing::WithParamInterface<int (*)(int)> {};

TEST_P(Conversion, RawResultIsTheSignedWordShiftedRightByTwo)
{
    // The raw count is the result word read as a signed 16-bit value and shifted right
    // arithmetically by two. For example, 0x8000 (-32768) gives -8192, 0xFFFB (-5) rounds down to
    // -2, and 0x0003 loses its low bits to give 0.
    const std::pair<uint16_t, int> cases[] = {
        {0xFFFC, -1}, {0x8000, -8192}, {0x7FFF, 8191}, {0x7FFC, 8191},  {0x0000, 0},
        {0x0004, 1},  {0x0003, 0},     {0xFFFF, -1},   {0x8003, -8192}, {0xFFFB, -2},
    };
    module->status = ready;
    for (auto [word, raw] : cases) {
        sim().clear();
        module->result = word;
        EXPECT_EQ(GetParam()(card_no), raw) << std::hex << word;
        // One conversion is two control writes, one status read that sees ready, then the low byte
        // from register 1 and the high byte from register 2.
        EXPECT_EQ(reg_ops(sim()),
                  (std::vector<RegOp>{{'W', 0, 0x80},
                                      {'W', 0, 0x00},
                                      {'R', 3, ready},
                                      {'R', 1, static_cast<uint32_t>(word & 0xffu)},
                                      {'R', 2, static_cast<uint32_t>(word >> 8u)}}));
    }
}

// When ready never appears, the call stops after 20 status reads, reads no result byte and returns
// 0.
TEST_P(Conversion, TwentyStatusReadsWithoutReadyGiveZero)
{
    module->result = 0x0400;
    module->status = 0x7F; // every bit but ready
    EXPECT_EQ(GetParam()(card_no), 0);
    EXPECT_EQ(count_ops('R', 3), 20u);
    EXPECT_EQ(count_ops('R', 1) + count_ops('R', 2), 0u);

    // Ready on the twentieth read still counts.
    sim().clear();
    // Successive status reads take their values from `status_queue`. With 19 not-ready values and
    // then ready, the conversion is accepted and 0x0400 gives 0x100.
    module->status_queue.assign(19, 0x7F);
    module->status_queue.push_back(ready);
    EXPECT_EQ(GetParam()(card_no), 0x100);
    EXPECT_EQ(count_ops('R', 3), 20u);
}

INSTANTIATE_TEST_SUITE_P(BothForms, Conversion,
                         ::testing::Values(&I4031_GetCurAdChannel_Hex,
                                           &I4031HW_GetCurAdChannel_Hex));

using BlockCall = int (*)(int, int, int, unsigned, int *);

// Parameterised over the three block calls, whose arguments are (slot, channel, gain code, count,
// buffer).
class Block : public Acquisition, public ::testing::WithParamInterface<BlockCall> {};

// Counts above 32786, up to UINT_MAX, are cut to 32786. The buffer is 64 entries longer than that
// and filled with the guard, so any store past the cut shows. Each stored sample costs exactly one
// status read.
TEST_P(Block, StoresAtMost32786SamplesAndNothingPastThem)
{
    constexpr int guard = -777;
    constexpr unsigned limit = 32786;
    module->status = ready;
    module->result = 0x0100;      // raw 64
    // With gain 8192 and offset 0, the calibrated form stores 64 for a raw 64, so all three forms
    // can be checked against the same value.
    Gain4031H[card_no][1] = 8192; // calibrated samples equal the raw ones
    Offset4031H[card_no][1] = 0;
    const std::pair<unsigned, unsigned> cases[] = {
        {0, 0},         {1, 1},           {32785, 32785}, {limit, limit}, {limit + 1, limit},
        {40000, limit}, {UINT_MAX, limit}};
    std::vector<int> buffer(limit + 64);
    for (auto [count, stored] : cases) {
        sim().clear();
        std::fill(buffer.begin(), buffer.end(), guard);
        EXPECT_EQ(GetParam()(card_no, 2, 1, count, buffer.data()), 0);
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + stored, 64),
                  static_cast<long>(stored))
            << count;
        EXPECT_EQ(std::count(buffer.begin() + stored, buffer.end(), guard),
                  static_cast<long>(buffer.size() - stored))
            << count;
        EXPECT_EQ(count_ops('R', 3), stored) << count;
        // The first register-1 write is the selection byte, whatever the count is.
        EXPECT_EQ(writes_to(sim(), 1).front(), 0x0Au); // channel 2, gain 1
    }
}

// A count of 0 or a null buffer still selects: 0x05 for channel 5 and gain 0, then the three
// control writes. No conversion follows, and the buffer is not written.
TEST_P(Block, CountZeroOrNoBufferOnlySelects)
{
    module->status = ready;
    const std::vector<RegOp> selection{
        {'W', 1, 0x05}, {'W', 0, 0x00}, {'W', 0, 0x80}, {'W', 0, 0x00}};
    int untouched = 5;
    EXPECT_EQ(GetParam()(card_no, 5, 0, 0, &untouched), 0);
    EXPECT_EQ(reg_ops(sim()), selection);
    EXPECT_EQ(untouched, 5);
    sim().clear();
    EXPECT_EQ(GetParam()(card_no, 5, 0, 100, nullptr), 0);
    EXPECT_EQ(reg_ops(sim()), selection);
}

TEST_P(Block, RefusedSlotOrGainCodeSelectsAndStoresNothing)
{
    // Slots 0 and 9 open without error. Their refusal below therefore comes from the library's own
    // range check, not from a failed open.
    ASSERT_EQ(Open_Slot(0), 0);
    ASSERT_EQ(Open_Slot(9), 0);
    module->status = ready;
    int buffer[4] = {1, 2, 3, 4};
    for (auto [slot, gain] : {std::pair{0, 0},
                              {9, 0},
                              {-1, 0},
                              {INT_MIN, 0},
                              {card_no, -1},
                              {card_no, 5},
                              {card_no, INT_MAX},
                              {card_no, INT_MIN}}) {
        // A refused slot or gain code returns 0 and sends nothing. It leaves the buffer's four
        // values (sum 10) and the selection state at its reset value of 0.
        EXPECT_EQ(GetParam()(slot, 1, gain, 4, buffer), 0);
        EXPECT_TRUE(sim().trace.empty()) << slot << "/" << gain;
        EXPECT_EQ(buffer[0] + buffer[1] + buffer[2] + buffer[3], 10);
        EXPECT_EQ(analog::I4031H_CurGainMode, 0);
        EXPECT_EQ(analog::ActGain, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, Block,
                         ::testing::Values(&I4031_AD_POLLING, &I4031HW_AD_POLLING,
                                           &I4031_AD_POLLING_Cal));

// Counts register-1 writes, and each selection makes exactly one of them.
size_t selections(const pacsim::InProcess &sim) { return writes_to(sim, 1).size(); }

// `request_time_us` is the simulated time that each request advances the clock. The HW block form
// selects again when the clock has moved on, and the plain form never does.
TEST_F(Acquisition, HwFormSelectsAgainAfterMoreThanAMillisecond)
{
    module->status = ready;
    module->result = 0x0100;
    std::vector<int> buffer(2000, -1);

    // A clock that stands still: one selection, as the plain form.
    sim().request_time_us = 0;
    I4031HW_AD_POLLING(card_no, 1, 0, 50, buffer.data());
    EXPECT_EQ(selections(sim()), 1u);

    // Requests of 600 us: each sample takes 3 ms, so every sample after the
    // first comes after a new selection.
    sim().clear();
    sim().request_time_us = 600;
    // A sample is five requests (two control writes, one status read, two result bytes), so 5 ×
    // 600 µs = 3 ms per sample.
    I4031HW_AD_POLLING(card_no, 1, 0, 10, buffer.data());
    EXPECT_EQ(selections(sim()), 10u);
    sim().clear();
    I4031_AD_POLLING(card_no, 1, 0, 10, buffer.data());
    EXPECT_EQ(selections(sim()), 1u);

    // 1 us per request, 5 per sample: 2000 samples span about 10 ms, and a
    // new selection comes each time the millisecond count has moved on by 2.
    sim().clear();
    sim().request_time_us = 1;
    I4031HW_AD_POLLING(card_no, 1, 0, 2000, buffer.data());
    // The selections' own requests also advance the clock, so the bound is a range and not an
    // exact count.
    EXPECT_GE(selections(sim()), 4u);
    EXPECT_LE(selections(sim()), 6u);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 64), 2000);
    // Every new selection repeats the same byte, 0x01, for channel 1 and gain 0.
    for (uint32_t byte : writes_to(sim(), 1))
        EXPECT_EQ(byte, 0x01u);
}

// The low byte goes to register 2 and the high byte to register 3. Bits above 16 are dropped, as
// in 0xABCD12EF, which sends 0xEF and 0x12.
TEST_F(Acquisition, LedWordLowByteFirst)
{
    const std::tuple<unsigned, uint32_t, uint32_t> cases[] = {
        {0x1234, 0x34, 0x12}, {0, 0, 0}, {0xFFFF, 0xFF, 0xFF}, {0xABCD12EF, 0xEF, 0x12}};
    for (auto [word, low, high] : cases) {
        sim().clear();
        I4031_SetLed(card_no, word);
        EXPECT_EQ(reg_ops(sim()), (std::vector<RegOp>{{'W', 2, low}, {'W', 3, high}}));
    }
}

TEST_F(Acquisition, RefusedSlotsAndGainCodesMakeNoRequest)
{
    ASSERT_EQ(Open_Slot(0), 0);
    ASSERT_EQ(Open_Slot(9), 0);
    module->status = ready;
    module->result = 0x4000;
    I4031_SetChannelGainMode(card_no, 1, 3, 0);
    const uint16_t gain = analog::ActGain;
    const int16_t offset = analog::ActOffset;
    for (int slot : {0, 9, 10, -1, INT_MIN, INT_MAX}) {
        sim().clear();
        I4031_SetChannelGainMode(slot, 1, 1, 0);
        EXPECT_EQ(I4031_GetCurAdChannel_Hex(slot), 0);
        EXPECT_EQ(I4031HW_GetCurAdChannel_Hex(slot), 0);
        EXPECT_EQ(I4031_GetCurAdChannel_Hex_Cal(slot), 0);
        EXPECT_EQ(std::bit_cast<uint32_t>(I4031_GetCurAdChannel_Float_Cal(slot)), 0u);
        EXPECT_EQ(I4031_Hex_Cal_Slot_Gain(slot, 1, 100), 0);
        I4031_SetLed(slot, 0xFFFF);
        EXPECT_TRUE(sim().trace.empty()) << slot;
    }
    for (int code : {-1, 5, INT_MAX, INT_MIN}) {
        sim().clear();
        I4031_SetChannelGainMode(card_no, 1, code, 0);
        EXPECT_EQ(I4031_Hex_Cal_Slot_Gain(card_no, code, 100), 0);
        EXPECT_TRUE(sim().trace.empty()) << code;
    }
    EXPECT_EQ(analog::ActGain, gain);
    EXPECT_EQ(analog::ActOffset, offset);
    EXPECT_EQ(analog::I4031H_CurGainMode, 3);
}

TEST_F(Acquisition, CalibratedReadsUseTheSelection)
{
    Gain4031H[card_no][4] = 32768; // times 4
    Offset4031H[card_no][4] = 0;
    Gain4031H[card_no][2] = 8192;
    // Gain code 4 sends the same hardware selection as code 2 but calibrates with column 4.
    I4031_SetChannelGainMode(card_no, 5, 4, 0);
    EXPECT_EQ(writes_to(sim(), 1), std::vector<uint32_t>{0x15}); // hardware gain 2
    module->status = ready;
    module->result = 0x8000; // raw -8192
    // -8192 × 32768 >> 13 = -32768 with offset 0.
    EXPECT_EQ(I4031_GetCurAdChannel_Hex_Cal(card_no), -32768);
    // Column 4 and 20 / 32768: the full negative range is -20.
    EXPECT_EQ(std::bit_cast<uint32_t>(I4031_GetCurAdChannel_Float_Cal(card_no)),
              std::bit_cast<uint32_t>(-20.0f));
    module->result = 0x0100; // raw 64 -> 256 -> 256 * 20 / 32768
    EXPECT_EQ(std::bit_cast<uint32_t>(I4031_GetCurAdChannel_Float_Cal(card_no)),
              std::bit_cast<uint32_t>(0.15625f));

    // A time-out calibrates to the offset.
    Offset4031H[card_no][1] = -3;
    I4031_SetChannelGainMode(card_no, 5, 1, 0);
    module->status = 0;
    // A timed-out conversion gives raw 0, and calibrate(0, gain, -3) is the offset alone.
    EXPECT_EQ(I4031_GetCurAdChannel_Hex_Cal(card_no), -3);

    // The calibrated block call stores calibrated samples.
    module->status = ready;
    module->result = 0x0100; // raw 64
    int buffer[3] = {};
    // Each raw 64 becomes 64 × 4 = 256 through column 4. The block call also records 4 as the
    // current gain code.
    I4031_AD_POLLING_Cal(card_no, 0, 4, 3, buffer);
    EXPECT_THAT(buffer, ::testing::Each(256));
    EXPECT_EQ(analog::I4031H_CurGainMode, 4);
}

} // namespace

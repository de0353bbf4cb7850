// The simulated analog input module and its 93C46 EEPROM on their own,
// through slot requests: the EEPROM's wires clocked edge by edge, the
// conversions started and polled as a program would.
#include "sim/kinds/analog/analog_module.h"
#include "sim/model/controller.h"
#include "slotio.h"
#include "support/model_registers.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using pacsim::AnalogModule;

// Two-bit opcodes, sent after the start bit: read 10, write 01, erase 11. The opcode-00
// instructions are told apart by the top two of the six address bits, shown in each constant.
constexpr uint8_t op_read = 2, op_write = 1, op_erase = 3;
constexpr uint8_t ewen = 0x30, ewds = 0x00, eral = 0x20, wral = 0x10; // opcode 00, address bits

// Mirrors the low `bits` bits of value and drops any higher ones; for example, reversed(5, 6)
// turns 000101 into 101000, which is 40.
uint32_t reversed(uint32_t value, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i)
        out |= ((value >> i) & 1u) << (bits - 1 - i);
    return out;
}

// Installs one AnalogModule in slot 1 of a Controller, keeps a raw pointer to it, and records each
// log call as "slot N: text".
class AnalogModuleTest : public ::testing::Test {
  protected:
    static constexpr int slot = 1;
    pacsim::Controller controller;
    AnalogModule *analog = nullptr;
    std::vector<std::string> notes;

    void SetUp() override
    {
        controller.log = [this](int s, const std::string &text) {
            notes.push_back("slot " + std::to_string(s) + ": " + text);
        };
        auto m = std::make_unique<AnalogModule>();
        // The pointer is taken before the move, because m is empty afterwards and the controller
        // owns the module.
        analog = m.get();
        controller.install(slot, std::move(m));
    }

    uint8_t read(uint32_t reg) { return slotio_test::model_read(controller, slot, reg); }
    void write(uint32_t reg, uint8_t value)
    {
        slotio_test::model_write(controller, slot, reg, value);
    }

    // ---- the EEPROM's wires, as a host that takes the chip's bit order ----

    void lines(bool cs, bool sk, bool di)
    {
        // In register 0, 0x02 is CS, 0x04 is SK and 0x08 is DI; every write from this host also
        // sets 0x10.
        write(0, static_cast<uint8_t>(0x10 | (cs ? 0x02 : 0) | (sk ? 0x04 : 0) | (di ? 0x08 : 0)));
    }
    // One full SK pulse with DI held steady before, during and after the rising edge.
    void clock_bit(bool bit)
    {
        lines(true, false, bit);
        lines(true, true, bit);
        lines(true, false, bit);
    }
    void send_msb_first(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            clock_bit((value >> i) & 1);
    }
    bool data_out() { return read(3) & AnalogModule::do_bit; }
    void select() { lines(true, false, false); }
    void deselect() { lines(false, false, false); }
    // CS high, start bit, opcode and address.
    void instruction(uint8_t opcode, uint8_t address)
    {
        deselect();
        select();
        clock_bit(true);
        send_msb_first(opcode, 2);
        send_msb_first(address, 6);
    }
    // Each SK pulse is followed by a sample of DO, which is shifted in from the right: 16 pulses
    // give one word, most significant bit first.
    uint16_t shift_in_msb_first()
    {
        uint16_t word = 0;
        for (int i = 0; i < 16; ++i) {
            clock_bit(false);
            word = static_cast<uint16_t>(word << 1 | (data_out() ? 1 : 0));
        }
        return word;
    }
    uint16_t read_word(uint8_t address)
    {
        instruction(op_read, address);
        EXPECT_FALSE(data_out()) << "the dummy 0 before the data";
        const uint16_t word = shift_in_msb_first();
        deselect();
        return word;
    }
    // A complete programming instruction; CS low starts the cycle.
    void program(uint8_t opcode, uint8_t address, int data_bits = 0, uint16_t data = 0)
    {
        instruction(opcode, address);
        send_msb_first(data, data_bits);
        deselect();
    }
    void enable()
    {
        instruction(0, ewen);
        deselect();
    }

    // ---- the library's image and bit order: least significant bit first ----

    uint8_t image = 0x12;
    void image_write(uint8_t bit, bool on)
    {
        image = static_cast<uint8_t>(on ? image | bit : image & ~bit);
        write(0, image);
    }
    void lib_clock()
    {
        image_write(0x04, true);
        image_write(0x04, false);
    }
    void lib_bit(bool b)
    {
        image_write(0x08, b);
        lib_clock();
    }
    void lib_frame(uint8_t byte)
    {
        // The 0 sent before the 1 is a leading zero that comes before the start bit. The byte
        // follows least significant bit first, so bits 0 and 1 become the opcode on the wire and
        // bits 2 to 7 the address, in reverse order.
        image_write(0x02, true);
        lib_bit(false);
        lib_bit(true);
        for (int i = 0; i < 8; ++i)
            lib_bit((byte >> i) & 1);
    }
    void lib_end() { image_write(0x02, false); }
    void lib_write(int address, uint16_t data)
    {
        // address*4+2 sends bit 0 as 0 and bit 1 as 1, opcode 01 (write). The address bits arrive
        // reversed, and the data, sent least significant bit first, is stored as reversed(data,
        // 16).
        lib_frame(static_cast<uint8_t>(address * 4 + 2));
        for (int i = 0; i < 16; ++i)
            lib_bit((data >> i) & 1);
        lib_end();
    }
    uint16_t lib_read(int address)
    {
        // address*4+1 gives opcode 10 (read). Setting bit i from the i-th sample undoes the
        // reversal made by lib_write, so the original data comes back.
        lib_frame(static_cast<uint8_t>(address * 4 + 1));
        EXPECT_FALSE(read(3) & 0x40);
        uint16_t word = 0;
        for (int i = 0; i < 16; ++i) {
            lib_clock();
            if (read(3) & 0x40)
                word = static_cast<uint16_t>(word | 1u << i);
        }
        lib_end();
        return word;
    }

    // ---- conversions ----

    void start()
    {
        // Pulses start_bit in register 0 and then clears the register.
        write(0, AnalogModule::start_bit);
        write(0, 0x00);
    }
    static uint8_t selection(int channel, int gain)
    {
        // Channel bits 0 to 2 go to bits 0 to 2, the gain to bits 3 and 4, and channel bit 3 to
        // bit 7. For example, channel 10 at gain 1 gives 2 | 8 | 0x80 = 0x8A.
        return static_cast<uint8_t>((channel & 7) | (gain & 3) << 3 | (channel & 8) << 4);
    }
    // Starts a conversion, polls up to `polls` status reads, and gives the
    // signed 14-bit count; false when it never showed ready.
    bool convert(int channel, int gain, int32_t &count, int polls = 100)
    {
        write(1, selection(channel, gain));
        start();
        for (int i = 0; i < polls; ++i)
            if (read(3) & AnalogModule::ready_bit) {
                // Register 1 holds the low byte and register 2 the high byte. Shifting the signed
                // 16-bit value right by 2 keeps the sign: raw 0xC000 is -16384, which gives -4096.
                const uint16_t raw = static_cast<uint16_t>(read(1) | read(2) << 8);
                EXPECT_EQ(raw & 3, 0) << "the count is left-aligned";
                count = static_cast<int16_t>(raw) >> 2;
                return true;
            }
        return false;
    }
    int32_t converted(int channel, int gain)
    {
        int32_t count = 0;
        EXPECT_TRUE(convert(channel, gain, count));
        return count;
    }
};

// ---------------- EEPROM ----------------

TEST_F(AnalogModuleTest, ReadShiftsOutTheWordMostSignificantBitFirstAndGoesOnToTheNext)
{
    struct Case {
        uint8_t address;
        uint8_t next;
    };
    // Each case pairs an address with the one a sequential read moves on to; after 63 the read
    // wraps to 0.
    for (const Case c : {Case{0, 1}, Case{5, 6}, Case{63, 0}}) {
        analog->eeprom().set_word(c.address, 0xA5C3);
        analog->eeprom().set_word(c.next, 0x1234);
        instruction(op_read, c.address);
        EXPECT_FALSE(data_out()) << "dummy 0 at address " << int(c.address);
        EXPECT_EQ(shift_in_msb_first(), 0xA5C3) << int(c.address);
        EXPECT_EQ(shift_in_msb_first(), 0x1234) << "sequential read after " << int(c.address);
        deselect();
        // Both words are cleared so that no case sees the values left by the one before it.
        analog->eeprom().set_word(c.address, 0);
        analog->eeprom().set_word(c.next, 0);
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(AnalogModuleTest, DataOutFloatsHighWhenTheChipDrivesNothing)
{
    // DO reads high whenever the chip is not driving it: with CS low, with CS high before any
    // instruction, and while instruction bits are arriving.
    EXPECT_TRUE(data_out()) << "CS low";
    select();
    EXPECT_TRUE(data_out()) << "CS high, no instruction";
    clock_bit(true);
    send_msb_first(op_read, 2);
    EXPECT_TRUE(data_out()) << "during the instruction";
}

TEST_F(AnalogModuleTest, ProgrammingIsRefusedUntilEnabledAndAfterDisabled)
{
    // Without EWEN, a write, an erase, an erase-all and a write-all are each refused; the
    // erase-all after set_word is the fifth. set_word changes the contents without using the
    // wires, and untouched words read 0xFFFF.
    program(op_write, 0x3a, 16, 0xBEEF);
    program(op_erase, 0x3a);
    program(0, eral);
    program(0, wral, 16, 0x1111);
    EXPECT_EQ(analog->eeprom().word(0x3a), 0xFFFF) << "blank";
    analog->eeprom().set_word(0, 0x1234);
    program(0, eral);
    EXPECT_EQ(analog->eeprom().word(0), 0x1234);
    EXPECT_EQ(analog->eeprom().counters().refused_disabled, 5u);
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(notes[0],
              "slot 1: EEPROM WRITE 0xbeef to word 0x3a refused: writing is disabled (no EWEN)");

    // After EWEN the write lands; after EWDS a write is refused again, bringing the count to 6.
    enable();
    EXPECT_TRUE(analog->eeprom().write_enabled());
    program(op_write, 0x3a, 16, 0xBEEF);
    EXPECT_EQ(read_word(0x3a), 0xBEEF);

    instruction(0, ewds);
    deselect();
    EXPECT_FALSE(analog->eeprom().write_enabled());
    program(op_write, 0x3a, 16, 0x0001);
    EXPECT_EQ(read_word(0x3a), 0xBEEF);
    EXPECT_EQ(analog->eeprom().counters().refused_disabled, 6u);
}

TEST_F(AnalogModuleTest, EraseEraseAllAndWriteAll)
{
    // Each word is set to its own address first, so the single erase can be shown to leave its
    // neighbours alone.
    for (int a = 0; a < pacsim::Eeprom93C46::words; ++a)
        analog->eeprom().set_word(a, static_cast<uint16_t>(a));
    enable();
    program(op_erase, 7);
    EXPECT_EQ(read_word(7), 0xFFFF);
    EXPECT_EQ(read_word(6), 6);
    EXPECT_EQ(read_word(8), 8);

    program(0, wral, 16, 0x5A5A);
    for (int a : {0, 31, 63})
        EXPECT_EQ(analog->eeprom().word(a), 0x5A5A) << a;

    program(0, eral);
    for (int a : {0, 31, 63})
        EXPECT_EQ(analog->eeprom().word(a), 0xFFFF) << a;
    EXPECT_EQ(analog->eeprom().counters().refused_disabled, 0u);
}

TEST_F(AnalogModuleTest, BusyStatusLastsTheSetNumberOfStatusReads)
{
    for (uint32_t n : {0u, 1u, 4u}) {
        // set_busy_reads(n): after a programming cycle starts, DO reads low for n reads with CS
        // high, then high. With n = 0 it is ready at the first read.
        analog->eeprom().set_busy_reads(n);
        enable();
        program(op_write, 9, 16, static_cast<uint16_t>(n + 1));
        select(); // the status shows while CS is high
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_FALSE(data_out()) << "busy read " << i << " of " << n;
        EXPECT_TRUE(data_out()) << "ready after " << n;
        deselect();
        EXPECT_EQ(read_word(9), n + 1);
    }
    EXPECT_EQ(analog->eeprom().counters().refused_busy, 0u);
}

TEST_F(AnalogModuleTest, AnInstructionDuringTheCycleIsRefused)
{
    // A read instruction sent while a 3-read cycle runs is refused and counted as refused_busy.
    // Its check uses up one of the cycle's busy reads.
    analog->eeprom().set_busy_reads(3);
    enable();
    program(op_write, 2, 16, 0x1234);
    instruction(op_read, 2); // no status read has passed: still busy
    EXPECT_FALSE(data_out()) << "no data: DO goes on showing busy";
    deselect();
    EXPECT_EQ(analog->eeprom().counters().refused_busy, 1u);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), "slot 1: EEPROM instruction refused: a programming cycle is running");
    // Two more reads end the cycle (the refused read's check took one).
    read(3);
    read(3);
    EXPECT_FALSE(analog->eeprom().programming());
    EXPECT_EQ(read_word(2), 0x1234);
}

TEST_F(AnalogModuleTest, NeverReadyKeepsTheChipBusy)
{
    // With never_ready set, the cycle does not end even after 3000 status reads, and a later write
    // is refused as busy, so the word keeps its first value.
    analog->eeprom().set_never_ready(true);
    enable();
    program(op_write, 1, 16, 0x00FF);
    select();
    for (int i = 0; i < 3000; ++i)
        ASSERT_FALSE(data_out()) << "read " << i;
    deselect();
    EXPECT_TRUE(analog->eeprom().programming());
    program(op_write, 1, 16, 0xFF00);
    EXPECT_EQ(analog->eeprom().counters().refused_busy, 1u);
    EXPECT_EQ(analog->eeprom().word(1), 0x00FF);
}

TEST_F(AnalogModuleTest, CsFallingBeforeTheInstructionIsCompleteAbandonsIt)
{
    enable();
    struct Case {
        int bits; // sent after the start bit: opcode, address, data
        std::string note;
    };
    // The count in each note includes the start bit. The total stays 9 until the opcode and
    // address are in, then becomes 25 for a write with 16 data bits: 4 bits sent give "5 of 9", 8
    // bits give "9 of 25".
    const Case cases[] = {
        {0, "slot 1: EEPROM instruction abandoned: CS fell after 1 of 9 bits"},
        {4, "slot 1: EEPROM instruction abandoned: CS fell after 5 of 9 bits"},
        {8, "slot 1: EEPROM instruction abandoned: CS fell after 9 of 25 bits"},
        {23, "slot 1: EEPROM instruction abandoned: CS fell after 24 of 25 bits"},
    };
    // The opcode is in bits 23 and 22, the address in bits 21 to 16 and the data in bits 15 to 0;
    // the loop sends bits from bit 23 downwards.
    const uint32_t frame = uint32_t(op_write) << 22 | 0x15u << 16 | 0xFFFFu;
    uint64_t aborted = 0;
    for (const Case &c : cases) {
        deselect();
        select();
        clock_bit(true);
        for (int i = 0; i < c.bits; ++i)
            clock_bit((frame >> (23 - i)) & 1);
        deselect();
        EXPECT_EQ(analog->eeprom().counters().aborted, ++aborted) << c.bits;
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.back(), c.note);
    }
    // No case finished its write, so word 0x15 is still blank.
    EXPECT_EQ(analog->eeprom().word(0x15), 0xFFFF);
}

TEST_F(AnalogModuleTest, AnAcquisitionWriteToRegisterZeroDropsCsAndAbandonsTheInstruction)
{
    enable();
    instruction(op_write, 4);
    send_msb_first(0xAB, 8);
    // None of these three writes has the CS bit 0x02 set, so CS falls partway through the data and
    // the write is abandoned.
    write(0, 0x40); // the mode write of a channel selection
    write(0, 0x80);
    write(0, 0x00);
    EXPECT_EQ(analog->eeprom().counters().aborted, 1u);
    EXPECT_EQ(analog->eeprom().word(4), 0xFFFF);
    // The wires start afresh: a whole write now goes through.
    program(op_write, 4, 16, 0xABCD);
    EXPECT_EQ(read_word(4), 0xABCD);
}

TEST_F(AnalogModuleTest, TheLibrarysBitOrderStoresWordsBitReversedAtBitReversedAddresses)
{
    // Write enable as the library frames it from a fresh image: the register
    // values are the ones a program sends.
    std::vector<uint32_t> seen;
    // Byte 12 (00001100) puts opcode 00 on the wire, followed by address bits 110000, which is
    // EWEN.
    lib_frame(12);
    lib_end();
    EXPECT_TRUE(analog->eeprom().write_enabled());

    struct Case {
        int address;
        uint16_t data;
    };
    // For example, address 5 is stored at reversed(5, 6) = 40, and data 0x1234 is stored as
    // 0x2C48.
    for (const Case c : {Case{0, 0x0001}, Case{5, 0x1234}, Case{63, 0x8000}, Case{40, 0xFFFE}}) {
        lib_write(c.address, c.data);
        EXPECT_EQ(analog->eeprom().word(static_cast<int>(reversed(c.address, 6))),
                  reversed(c.data, 16))
            << c.address;
        EXPECT_EQ(lib_read(c.address), c.data) << c.address;
    }
    EXPECT_TRUE(notes.empty());
}

// ---------------- conversions ----------------

TEST_F(AnalogModuleTest, CountsScaleWithTheGainAndClipAtFullScale)
{
    struct Case {
        int gain;
        double volts;
        int32_t count;
    };
    // Full scale is ±10 V at gain 0 and halves with each gain step. The count is volts divided by
    // full scale, times 8192, rounded and clipped to -8192..8191. For example, 5 V at gain 0 gives
    // 4096, and 10 V gives 8192, which is clipped to 8191.
    const Case cases[] = {
        {0, 0.0, 0},
        {0, 5.0, 4096},
        {0, -5.0, -4096},
        {0, 10.0, 8191},
        {0, -10.0, -8192},
        {0, 10.5, 8191},
        {0, -10.01, -8192},
        {0, 20.0, 8191},
        {0, 9.9987792969, 8191},
        {0, 10.0 / 8192, 1},
        {0, -10.0 / 8192, -1},
        {1, 2.5, 4096},
        {1, 5.0, 8191},
        {1, -5.0, -8192},
        {1, 5.001, 8191},
        {2, 1.25, 4096},
        {2, 2.5, 8191},
        {2, -2.5, -8192},
        {2, -2.6, -8192},
        {3, 0.625, 4096},
        {3, 1.25, 8191},
        {3, -1.25, -8192},
        {3, 1.26, 8191},
        {3, -0.625, -4096},
        {3, 1.25 * 8190 / 8192, 8190},
    };
    for (const Case &c : cases) {
        analog->set_input(3, c.volts);
        EXPECT_EQ(converted(3, c.gain), c.count) << c.volts << " V at gain " << c.gain;
        // gain() reports the gain from the last selection.
        EXPECT_EQ(analog->gain(), c.gain);
    }
}

TEST_F(AnalogModuleTest, SelectionTakesChannelBitThreeFromBitSeven)
{
    for (int ch = 0; ch < AnalogModule::channels; ++ch)
        analog->set_input(ch, ch * 0.5 - 4);
    for (int ch = 0; ch < AnalogModule::channels; ++ch) {
        // Rounding is half away from zero: channel 0 at -4 V gives -3276.8, which rounds to -3277.
        EXPECT_EQ(converted(ch, 0), static_cast<int32_t>((ch * 0.5 - 4) / 10 * 8192 +
                                                         ((ch * 0.5 - 4) < 0 ? -0.5 : 0.5)))
            << ch;
        EXPECT_EQ(analog->channel(), ch);
    }
    // Setting bits 5 and 6 counts as a bad selection, yet the channel still becomes 2.
    write(1, 0x60 | selection(2, 1));
    EXPECT_EQ(analog->counters().bad_selections, 1u);
    EXPECT_EQ(analog->channel(), 2);
}

TEST_F(AnalogModuleTest, GainAndOffsetErrorsApplyBeforeClipping)
{
    struct Case {
        double gain_error;
        int32_t offset;
        int gain;
        double volts;
        int32_t count;
    };
    // The gain error multiplies the count and the offset is added before clipping. For example,
    // -9.95 V gives -8151.04, which rounds to -8151; subtracting 100 gives -8251, which is clipped
    // to -8192. At 0.5 error, 20 V gives 16384 x 0.5 = 8192, which is clipped to 8191.
    const Case cases[] = {
        {1.002, 0, 0, 5.0, 4104}, // round(4096 x 1.002) = round(4104.192)
        {1.002, 7, 0, 5.0, 4111},     {0.998, -7, 0, -5.0, -4095}, // round(-4087.8) - 7
        {1.0, 12, 2, 0.0, 12},        {1.0, -12, 3, 0.0, -12},     {1.0, 100, 0, 10.0, 8191},
        {1.0, -100, 0, -9.95, -8192}, {1.01, 0, 1, 4.99, 8191},    {0.5, 0, 0, 20.0, 8191},
        {0.5, 0, 0, 10.0, 4096},      {2.0, -8192, 3, 0.0, -8192},
    };
    for (const Case &c : cases) {
        analog->set_gain_error(c.gain_error);
        analog->set_offset_error(c.offset);
        analog->set_input(0, c.volts);
        EXPECT_EQ(converted(0, c.gain), c.count)
            << c.volts << " V, gain " << c.gain << ", x" << c.gain_error << " + " << c.offset;
    }
}

TEST_F(AnalogModuleTest, ReadyShowsAfterTheSetNumberOfStatusReads)
{
    analog->set_input(0, 1.0);
    for (uint32_t n : {0u, 1u, 19u, 20u}) {
        // set_conversion_reads(n): after a start, the ready bit stays low for n status reads, then
        // turns high and stays high. Each n adds one conversion.
        analog->set_conversion_reads(n);
        write(1, selection(0, 0));
        start();
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_FALSE(read(3) & AnalogModule::ready_bit) << "read " << i << " of " << n;
        EXPECT_TRUE(read(3) & AnalogModule::ready_bit) << n;
        EXPECT_TRUE(read(3) & AnalogModule::ready_bit) << "ready stays until the next start";
    }
    EXPECT_EQ(analog->counters().conversions, 4u);
    EXPECT_TRUE(notes.empty());
}

TEST_F(AnalogModuleTest, NeverReadyConversionNeverShowsReady)
{
    analog->set_never_ready(true);
    int32_t count = 0;
    // With never_ready set, no conversion completes, so none is counted even after 1000 polls.
    EXPECT_FALSE(convert(0, 0, count, 1000));
    EXPECT_EQ(analog->counters().conversions, 0u);
}

TEST_F(AnalogModuleTest, EarlyReadsGiveThePreviousResultAndRestartsAreCounted)
{
    analog->set_input(1, 5.0);
    EXPECT_EQ(converted(1, 0), 4096);
    analog->set_conversion_reads(5);
    analog->set_input(1, -5.0);
    write(1, selection(1, 0));
    start();
    // Reading registers 1 and 2 while the new conversion runs gives the old 4096 result and counts
    // one early read for each register.
    EXPECT_EQ(read(1) | read(2) << 8, 4096 << 2) << "the previous result";
    EXPECT_EQ(analog->counters().early_reads, 2u);
    start(); // before ready: abandons the running one
    EXPECT_EQ(analog->counters().restarted, 1u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(read(3) & AnalogModule::ready_bit) << "the restart counts its reads afresh";
    EXPECT_TRUE(read(3) & AnalogModule::ready_bit);
    EXPECT_EQ(static_cast<int16_t>(read(1) | read(2) << 8) >> 2, -4096);
    EXPECT_EQ(notes.size(), 3u);
}

TEST_F(AnalogModuleTest, WithNoStatusReadsToWaitAConversionIsDoneAtOnce)
{
    // A selection starts a conversion and the read that follows starts
    // another: with no reads to wait, the first has finished, not restarted.
    analog->set_input(2, -1.25);
    write(1, selection(2, 0));
    start();
    // With the default number of status reads, the result is ready at once: -1.25 V gives -1.25/10
    // x 8192 = -1024.
    EXPECT_EQ(static_cast<int16_t>(read(1) | read(2) << 8) >> 2, -1024) << "done at once";
    start();
    EXPECT_TRUE(read(3) & AnalogModule::ready_bit);
    EXPECT_EQ(analog->counters().conversions, 2u);
    EXPECT_EQ(analog->counters().restarted, 0u);
    EXPECT_EQ(analog->counters().early_reads, 0u);
    EXPECT_TRUE(notes.empty());
}

TEST_F(AnalogModuleTest, ConversionSamplesTheInputWhenItStarts)
{
    // The input and the selection both change after the start, but the result is still 2.5/10 x
    // 8192 = 2048 at gain 0. Two status reads wait, and the third shows ready.
    analog->set_conversion_reads(2);
    analog->set_input(0, 2.5);
    write(1, selection(0, 0));
    start();
    analog->set_input(0, -2.5);
    write(1, selection(0, 3));
    read(3);
    read(3);
    ASSERT_TRUE(read(3) & AnalogModule::ready_bit);
    EXPECT_EQ(static_cast<int16_t>(read(1) | read(2) << 8) >> 2, 2048);
}

TEST_F(AnalogModuleTest, LedWordIsKeptAndLeavesTheResultAlone)
{
    analog->set_input(0, 5.0);
    EXPECT_EQ(converted(0, 0), 4096);
    // Register 2 takes the LED word's low byte and register 3 its high byte; these writes change
    // neither the result read back from registers 1 and 2 nor the ready bit.
    write(2, 0x34);
    write(3, 0x12);
    EXPECT_EQ(analog->leds(), 0x1234);
    write(3, 0xFF);
    EXPECT_EQ(analog->leds(), 0xFF34);
    EXPECT_EQ(read(1) | read(2) << 8, 4096 << 2);
    EXPECT_TRUE(read(3) & AnalogModule::ready_bit);
}

TEST_F(AnalogModuleTest, ResultAndStatusRegistersAreComputedTheVariantRegisterIsNot)
{
    // computed_register gives a non-empty value for registers 0 to 3 and an empty one for register
    // 8; register 0 reads back as analog_id.
    for (uint32_t reg : {0u, 1u, 2u, 3u})
        EXPECT_FALSE(analog->computed_register(reg).empty()) << reg;
    EXPECT_TRUE(analog->computed_register(8).empty());
    EXPECT_EQ(read(0), AnalogModule::analog_id);
}

TEST(AnalogModuleCatalogue, EveryAnalogInputIdOfModel4031GetsTheModel)
{
    // Each of these four IDs gives an AnalogModule that reports the ID it was made with; the three
    // IDs after them give some other kind of module.
    for (uint8_t id : {0x35, 0x36, 0x37, 0x6d}) {
        const auto m = pacsim::make_module(id);
        EXPECT_NE(dynamic_cast<AnalogModule *>(m.get()), nullptr) << int(id);
        EXPECT_EQ(m->id(), id);
    }
    for (uint8_t id : {0x30, 0x34, 0x0d})
        EXPECT_EQ(dynamic_cast<AnalogModule *>(pacsim::make_module(id).get()), nullptr) << int(id);
}

} // namespace

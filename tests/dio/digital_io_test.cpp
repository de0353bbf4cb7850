// Digital I/O calls: the bytes on the bus for each family, read-modify-write
// of single outputs, and inputs read in the module's own format.
#include "sim/kinds/digital/digital_module.h"
#include "sim/model/modules.h"
#include "support/sim_fixture.h"

#include <climits>

using namespace slotio_test;

namespace {

// Every fixture in this file puts its module in this slot, and ops() fails any traced request that
// names another one.
constexpr int slot = 2;

// A port whose registers and read-back registers the test sets directly.
struct Port : pacsim::Device {
    // Maps a register number to the byte that a read-back request returns for it. Because lookups
    // use operator[], a register that was never set answers 0.
    std::map<uint32_t, uint32_t> readback;
    // Only read-back requests are answered here; any other code the base device passes on is
    // refused with -1. The register comes from words[word_reg] and the answer goes into
    // words[word_value].
    int other_request(uint32_t code, std::span<uint32_t> words) override
    {
        if (code != SLOT_READBACK_DO)
            return -1;
        words[pacsim::word_value] = readback[words[pacsim::word_reg]];
        return 0;
    }
};

// One request as the test reads it: 'W' write, 'R' read, 'B' read-back,
// with the register and the byte written (or answered).
struct Op {
    char kind;
    uint32_t reg;
    uint32_t value;
    // The defaulted equality lets whole vectors of Op be compared with EXPECT_EQ.
    bool operator==(const Op &) const = default;
};

// Prints an Op as, for example, W1=0x12, so that gtest shows readable differences when two Op
// vectors disagree.
std::ostream &operator<<(std::ostream &out, const Op &op)
{
    return out << op.kind << op.reg << "=0x" << std::hex << op.value << std::dec;
}

// port is a reference to the base's module pointer rather than a copy, so it always names whatever
// device the fixture currently holds in the slot.
class DigitalIo : public ModuleSlotTest<Port, slot> {
  protected:
    Port *&port = module;

    // Turns the simulator trace into Ops. A write takes its register from sent[6] and its byte
    // from sent[1]. A read or read-back takes its byte from answer[1]. Any other request code
    // fails the test and is left out of the result.
    std::vector<Op> ops()
    {
        std::vector<Op> out;
        for (const pacsim::TraceEntry &e : sim().trace) {
            EXPECT_EQ(e.slot, slot);
            switch (e.code) {
            case SLOT_WRITE_REG: out.push_back({'W', e.sent[6], e.sent[1]}); break;
            case SLOT_READ_REG: out.push_back({'R', e.sent[6], e.answer[1]}); break;
            case SLOT_READBACK_DO: out.push_back({'B', e.sent[6], e.answer[1]}); break;
            default: ADD_FAILURE() << "unexpected request " << e.code;
            }
        }
        return out;
    }

    // Input bytes start at register 1, so inputs({a, b}) fills registers 1 and 2. Register 0 is
    // left alone because the ReadDI tests read the module ID from it.
    void inputs(std::initializer_list<uint32_t> bytes)
    {
        uint32_t reg = 1;
        for (uint32_t b : bytes)
            port->set(reg++, b);
    }
    // Output images start at register 0 and go into the read-back map, not the device registers.
    void outputs(std::initializer_list<uint32_t> bytes)
    {
        uint32_t reg = 0;
        for (uint32_t b : bytes)
            port->readback[reg++] = b;
    }
    // The trace is cleared first, so the result holds only the requests made by this call.
    std::vector<Op> run(void (*call)())
    {
        sim().clear();
        call();
        return ops();
    }
};

// call can be a plain function pointer because the case lambdas capture nothing; slot is a
// constexpr.
struct WriteCase {
    const char *name;
    void (*call)();
    std::vector<Op> ops;
};

TEST_F(DigitalIo, PortWritesSendOneByteARegisterLowestFirst)
{
    // The wide cases show that bits above the port width are dropped. 0xabcd1234 sends only 0x34
    // and 0x12, and 0x1122334455 sends 0x55, 0x44, 0x33, 0x22 with no fifth byte.
    const WriteCase cases[] = {
        {"DO_8", [] { DO_8(slot, 0xa5); }, {{'W', 0, 0xa5}}},
        {"DIO_DO_8", [] { DIO_DO_8(slot, 0x5a); }, {{'W', 0, 0x5a}}},
        {"DO_16", [] { DO_16(slot, 0x1234); }, {{'W', 0, 0x34}, {'W', 1, 0x12}}},
        {"DO_16 high bits", [] { DO_16(slot, 0xabcd1234); }, {{'W', 0, 0x34}, {'W', 1, 0x12}}},
        {"DIO_DO_16", [] { DIO_DO_16(slot, 0xbeef); }, {{'W', 0, 0xef}, {'W', 1, 0xbe}}},
        {"DO_32",
         [] { DO_32(slot, 0x1122334455ul); },
         {{'W', 0, 0x55}, {'W', 1, 0x44}, {'W', 2, 0x33}, {'W', 3, 0x22}}},
    };
    for (const WriteCase &c : cases)
        EXPECT_EQ(run(c.call), c.ops) << c.name;
}

struct ReadCase {
    const char *name;
    unsigned long (*call)();
    unsigned long result;
    std::vector<Op> ops;
};

TEST_F(DigitalIo, PortReadsAssembleLittleEndian)
{
    // Inputs sit in registers 1 to 4 and output read-backs in registers 0 to 3. So DI_32 gives
    // 0x91efcdab, with register 1 as the lowest byte.
    inputs({0xab, 0xcd, 0xef, 0x91});
    outputs({0x01, 0x82, 0x43, 0xc4});
    const ReadCase cases[] = {
        {"DI_8", [] { return (unsigned long)DI_8(slot); }, 0xab, {{'R', 1, 0xab}}},
        {"DIO_DI_8", [] { return (unsigned long)DIO_DI_8(slot); }, 0xab, {{'R', 1, 0xab}}},
        {"DI_16",
         [] { return (unsigned long)DI_16(slot); },
         0xcdab,
         {{'R', 1, 0xab}, {'R', 2, 0xcd}}},
        {"DIO_DI_16",
         [] { return (unsigned long)DIO_DI_16(slot); },
         0xcdab,
         {{'R', 1, 0xab}, {'R', 2, 0xcd}}},
        {"DI_32",
         [] { return DI_32(slot); },
         0x91efcdab,
         {{'R', 1, 0xab}, {'R', 2, 0xcd}, {'R', 3, 0xef}, {'R', 4, 0x91}}},
        {"DO_8_RB", [] { return (unsigned long)DO_8_RB(slot); }, 0x01, {{'B', 0, 0x01}}},
        {"DIO_DO_8_RB", [] { return (unsigned long)DIO_DO_8_RB(slot); }, 0x01, {{'B', 0, 0x01}}},
        {"DO_16_RB",
         [] { return (unsigned long)DO_16_RB(slot); },
         0x8201,
         {{'B', 0, 0x01}, {'B', 1, 0x82}}},
        {"DIO_DO_16_RB",
         [] { return (unsigned long)DIO_DO_16_RB(slot); },
         0x8201,
         {{'B', 0, 0x01}, {'B', 1, 0x82}}},
        {"DO_32_RB",
         [] { return DO_32_RB(slot); },
         0xc4438201,
         {{'B', 0, 0x01}, {'B', 1, 0x82}, {'B', 2, 0x43}, {'B', 3, 0xc4}}},
    };
    // Each call returns a value, so the trace is cleared here by hand instead of through run().
    for (const ReadCase &c : cases) {
        sim().clear();
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(ops(), c.ops) << c.name;
    }
}

TEST_F(DigitalIo, OnlyTheLowByteOfEachRegisterCounts)
{
    // Only the low byte of each register counts: 0x1ab contributes 0xab and 0xfcd contributes
    // 0xcd, giving 0xcdab.
    inputs({0x1ab, 0xfcd});
    EXPECT_EQ(DI_16(slot), 0xcdabu);
}

TEST_F(DigitalIo, AFailedByteReadsZeroAndTheRestStillGoOut)
{
    inputs({0x11, 0x22, 0x33, 0x44});
    // A failed read of register 2 leaves its byte, bits 8 to 15, at zero: 0x44332211 comes back as
    // 0x44330011. All four requests are still made.
    port->fail_register(2);
    EXPECT_EQ(DI_32(slot), 0x44330011ul);
    EXPECT_EQ(sim().trace.size(), 4u);
    sim().clear();
    // The write to register 2 fails, but the writes to registers 0, 1 and 3 still go out.
    DO_32(slot, 0xaabbccdd);
    EXPECT_EQ(sim().trace.size(), 4u);
    EXPECT_NE(sim().trace[2].error, 0);
}

struct BitCase {
    const char *name;
    void (*call)();
    std::vector<uint32_t> readback;
    std::vector<uint32_t> written;
};

TEST_F(DigitalIo, BitwiseOutputsReadBackChangeOneBitAndWriteEveryByte)
{
    // Any nonzero value sets the bit; DIO_DO_8_BW with value 7 sets bit 0, turning 0x10 into 0x11.
    // Bit 9 of a 16-bit port is bit 1 of byte 1, and bit 31 is bit 7 of byte 3, which turns 0x04
    // into 0x84.
    const BitCase cases[] = {
        {"DO_8_BW set", [] { DO_8_BW(slot, 3, 1); }, {0x00}, {0x08}},
        {"DO_8_BW clear", [] { DO_8_BW(slot, 3, 0); }, {0xff}, {0xf7}},
        {"DO_8_BW unchanged", [] { DO_8_BW(slot, 3, 1); }, {0x08}, {0x08}},
        {"DIO_DO_8_BW", [] { DIO_DO_8_BW(slot, 0, 7); }, {0x10}, {0x11}},
        {"DO_16_BW", [] { DO_16_BW(slot, 9, 1); }, {0x00, 0x00}, {0x00, 0x02}},
        {"DIO_DO_16_BW", [] { DIO_DO_16_BW(slot, 15, 0); }, {0xff, 0xff}, {0xff, 0x7f}},
        {"DO_32_BW bit 31",
         [] { DO_32_BW(slot, 31, 1); },
         {0x01, 0x02, 0x03, 0x04},
         {0x01, 0x02, 0x03, 0x84}},
        // Bit numbers outside the port write the read-back image unchanged.
        {"DO_8_BW bit 8", [] { DO_8_BW(slot, 8, 1); }, {0x5a}, {0x5a}},
        {"DO_8_BW bit 31", [] { DO_8_BW(slot, 31, 0); }, {0x5a}, {0x5a}},
        {"DO_16_BW bit 16", [] { DO_16_BW(slot, 16, 1); }, {0x12, 0x34}, {0x12, 0x34}},
        {"DO_32_BW bit 32",
         [] { DO_32_BW(slot, 32, 1); },
         {0x01, 0x02, 0x03, 0x04},
         {0x01, 0x02, 0x03, 0x04}},
        {"DO_32_BW bit -1",
         [] { DO_32_BW(slot, -1, 0); },
         {0xff, 0xff, 0xff, 0xff},
         {0xff, 0xff, 0xff, 0xff}},
        {"DO_16_BW bit INT_MAX", [] { DO_16_BW(slot, INT_MAX, 1); }, {0, 0}, {0, 0}},
        {"DO_8_BW bit INT_MIN", [] { DO_8_BW(slot, INT_MIN, 0); }, {0xff}, {0xff}},
    };
    // The read-back map is emptied for each case so that bytes from a wider earlier case cannot
    // leak in. The expected trace is every read-back first, then every write, in register order.
    for (const BitCase &c : cases) {
        port->readback.clear();
        std::vector<Op> expected;
        for (uint32_t reg = 0; reg < c.readback.size(); ++reg) {
            port->readback[reg] = c.readback[reg];
            expected.push_back({'B', reg, c.readback[reg]});
        }
        for (uint32_t reg = 0; reg < c.written.size(); ++reg)
            expected.push_back({'W', reg, c.written[reg]});
        EXPECT_EQ(run(c.call), expected) << c.name;
    }
}

TEST_F(DigitalIo, BitwiseOutputWithAFailedReadBackWritesWhatItGot)
{
    outputs({0xff, 0xff});
    port->fail_register(1); // read-back of byte 1 fails, and so does its write
    DO_16_BW(slot, 0, 0);
    // Byte 1 reads back as 0, so the call writes 0 there. Byte 0 goes from 0xff to 0xfe because
    // bit 0 is cleared.
    const std::vector<Op> expected = {{'B', 0, 0xff}, {'B', 1, 0}, {'W', 0, 0xfe}, {'W', 1, 0}};
    EXPECT_EQ(ops(), expected);
}

struct InputBitCase {
    int (*call)(int, int);
    int width;
};

TEST_F(DigitalIo, BitwiseInputsTestOneBitOfTheWholePort)
{
    // The four input bytes form 0x80000181. Narrower ports see only its low 8 or 16 bits, which
    // are the same bits for any bit number below their width.
    inputs({0x81, 0x01, 0x00, 0x80});
    const InputBitCase cases[] = {{DI_8_BW, 8}, {DI_16_BW, 16}, {DI_32_BW, 32}};
    const uint32_t port_value = 0x80000181;
    for (const InputBitCase &c : cases) {
        for (int bit = 0; bit < c.width; ++bit) {
            sim().clear();
            EXPECT_EQ(c.call(slot, bit), static_cast<int>((port_value >> bit) & 1))
                << c.width << " bit " << bit;
            // A bit test reads the whole port, one register per byte, even though only one bit is
            // used.
            EXPECT_EQ(sim().trace.size(), static_cast<size_t>(c.width / 8));
        }
        // Bit numbers at or past the width, and negative ones, give 0.
        for (int bit : {c.width, 32, 63, -1, INT_MIN, INT_MAX})
            EXPECT_EQ(c.call(slot, bit), 0) << c.width << " bit " << bit;
        // Bit 31 of port_value is 1, so a result of 0 here shows that the 8- and 16-bit calls do
        // not read beyond their own bytes.
        if (c.width < 32) { // bit 31 lies beyond the narrower ports
            EXPECT_EQ(c.call(slot, 31), 0) << c.width;
        }
    }
}

struct ReadDiCase {
    uint32_t id;
    std::vector<uint32_t> regs; // registers 1 to 4
    size_t reads;               // registers read after the ID
    unsigned long result;
};

TEST_F(DigitalIo, ReadDiTakesWidthAndPolarityFromTheModuleId)
{
    // Inverted formats complement the value within the port width. For ID 0x07, the bytes 0x0f and
    // 0xaa give 0xaa0f, which is returned as 0x55f0. IDs without an entry are read as 32 inputs
    // and not inverted.
    const ReadDiCase cases[] = {
        {0x03, {0x0f, 0xaa, 0xaa, 0xaa}, 1, 0xf0},       // format 0x11: 8, inverted
        {0x01, {0x0f, 0xaa, 0xaa, 0xaa}, 1, 0x0f},       // format 0x01: 8
        {0x04, {0x0f, 0xaa, 0xaa, 0xaa}, 2, 0xaa0f},     // format 0x02: 16
        {0x07, {0x0f, 0xaa, 0xaa, 0xaa}, 2, 0x55f0},     // format 0x32: 16, inverted
        {0x09, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0xccbbaa0f}, // format 0x00: 32
        {0x0c, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0xccbbaa0f}, // format 0x03: 32
        {0x0b, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0x334455f0}, // format 0x13: 32, inverted
        {0x1f, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0xccbbaa0f}, // output module: no entry
        {0x68, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0xccbbaa0f}, // beyond the table
        {0xff, {0x0f, 0xaa, 0xbb, 0xcc}, 4, 0xccbbaa0f},
    };
    for (const ReadDiCase &c : cases) {
        // Register 0 holds the module ID that ReadDI reads first.
        port->set(0, c.id);
        for (uint32_t reg = 1; reg <= 4; ++reg)
            port->set(reg, c.regs[reg - 1]);
        sim().clear();
        EXPECT_EQ(ReadDI(slot), c.result) << std::hex << c.id;
        const std::vector<Op> got = ops();
        // ASSERT ends this case before got is indexed beyond its size.
        ASSERT_EQ(got.size(), 1 + c.reads) << std::hex << c.id;
        EXPECT_EQ(got[0], (Op{'R', 0, c.id}));
        // The data reads that follow the ID go to registers 1, 2 and so on, in order.
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ(got[i].reg, i);
    }
}

TEST_F(DigitalIo, ReadDiWithAFailedIdReadUsesIdZero)
{
    inputs({0x01, 0x02, 0x03, 0x04});
    // A failed ID read leaves the ID at 0.
    port->fail_register(0);
    EXPECT_EQ(ReadDI(slot), 0x04030201ul); // ID 0 has no entry: 32 inputs as they are
}

// The simulated digital modules: latched outputs, inputs as electrical levels.
class SimulatedDigitalModule : public SimTest {
  protected:
    pacsim::DigitalModule &put(uint8_t id)
    {
        // The controller takes ownership of the module; the test keeps a reference to drive its
        // inputs and inspect its outputs.
        auto m = std::make_unique<pacsim::DigitalModule>(id);
        auto &ref = *m;
        controller.install(slot, std::move(m));
        return ref;
    }
    void SetUp() override
    {
        // The base setup runs before the simulator is started. The slot must open for any call
        // below to reach the module, and an ASSERT failure in SetUp skips the test body.
        SimTest::SetUp();
        start();
        ASSERT_EQ(Open_Slot(slot), 0);
    }
};

TEST_F(SimulatedDigitalModule, OutputsAreLatchedAndReadBack)
{
    pacsim::DigitalModule &m = put(0x27); // 4065: 32 outputs
    DO_32(slot, 0x89abcdef);
    EXPECT_EQ(m.outputs(), 0x89abcdefu);
    EXPECT_EQ(DO_32_RB(slot), 0x89abcdeful);
    // Clearing bit 0 turns 0xef into 0xee, and setting bit 4 then gives 0xfe. The latched value
    // becomes 0x89abcdfe.
    DO_32_BW(slot, 0, 0);
    DO_32_BW(slot, 4, 1);
    EXPECT_EQ(m.outputs(), 0x89abcdfeu);
}

TEST_F(SimulatedDigitalModule, InvertedInputsReadInvertedAndReadDiUndoesIt)
{
    pacsim::DigitalModule &m = put(0x03); // 4042: 8 inputs, inverted
    m.set_inputs(0x03);
    // The inverted module reports levels 0x03 as 0xfc on DI_8. ReadDI complements them back to
    // 0x03 because ID 0x03 has an inverted format.
    EXPECT_EQ(DI_8(slot), 0xfc);
    EXPECT_EQ(ReadDI(slot), 0x03ul);
    EXPECT_EQ(GetNameOfModule(slot), 4042);

    pacsim::DigitalModule &plain = put(0x18); // 4050: 16 inputs, 16 outputs
    plain.set_inputs(0x8001);
    EXPECT_EQ(DIO_DI_16(slot), 0x8001u);
    EXPECT_EQ(ReadDI(slot), 0x8001ul);
    DIO_DO_16(slot, 0x4242);
    EXPECT_EQ(DIO_DO_16_RB(slot), 0x4242u);
}

TEST_F(SimulatedDigitalModule, InputModuleHasNoOutputLatch)
{
    put(0x04); // 4051: 16 inputs only
    // With no output latch the write is lost, so the read-back answers 0.
    DO_16(slot, 0xffff);
    EXPECT_EQ(DO_16_RB(slot), 0u);
}

} // namespace

// The SRAM and EEPROM calls and the serial number: the words each request
// carries, and what the simulated controller does with them.
#include "sim/model/controller_device.h"
#include "slot/request.h"
#include "support/service_fixture.h"

#include <array>
#include <climits>
#include <functional>

using namespace slotio_test;

namespace {

using Words = std::array<uint32_t, 8>;

// A record with the words the memory calls fill; the rest stay 0.
Words words(uint32_t value, uint32_t aux, uint32_t hi, uint32_t lo, uint32_t reg)
{
    // Expected records are compared with the whole 8-word sent array, so every word left zero here
    // is checked as well as the five filled ones.
    Words w{};
    w[1] = value;
    w[2] = aux;
    w[4] = hi;
    w[5] = lo;
    w[6] = reg;
    return w;
}

class Memory : public ServiceTest {
  protected:
    // Casts device 0 to ControllerDevice so a test can seed or inspect its SRAM, EEPROM and serial
    // directly instead of through requests; the static_cast relies on device 0 being built as a
    // ControllerDevice.
    pacsim::ControllerDevice &slot0()
    {
        return static_cast<pacsim::ControllerDevice &>(controller.device(0));
    }
};

TEST_F(Memory, EachCallSendsOneRequestWithItsWords)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        uint32_t code;
        Words sent;
    };
    // The EEPROM rows show the address layout: word 6 carries the whole address, hi (word 4) bits
    // 8 to 15 and lo (word 5) bits 0 to 7, so 0x10080 sends hi 0x00 and lo 0x80 with bit 16 only
    // in word 6, and -1 sends 0xff, 0xff and 0xffffffff. The block argument (3, 7, INT_MAX)
    // appears in no word; value goes in word 1 and the SRAM address in word 6.
    const std::vector<Case> cases = {
        {"Read_SRAM 0", [] { Read_SRAM(0); }, SLOT_READ_SRAM, words(0, 0, 0, 0, 0)},
        {"Read_SRAM last", [] { Read_SRAM(524287); }, SLOT_READ_SRAM, words(0, 0, 0, 0, 524287)},
        {"Read_SRAM -1", [] { Read_SRAM(-1); }, SLOT_READ_SRAM, words(0, 0, 0, 0, 0xffffffffu)},
        {"Write_SRAM", [] { Write_SRAM(524280, 0xab); }, SLOT_WRITE_SRAM,
         words(0xab, 0, 0, 0, 524280)},
        {"Read_EEP 0x1234", [] { Read_EEP(3, 0x1234); }, SLOT_READ_EEP,
         words(0, 0, 0x12, 0x34, 0x1234)},
        {"Read_EEP 0xffff", [] { Read_EEP(0, 0xffff); }, SLOT_READ_EEP,
         words(0, 0, 0xff, 0xff, 0xffff)},
        {"Read_EEP -1", [] { Read_EEP(0, -1); }, SLOT_READ_EEP,
         words(0, 0, 0xff, 0xff, 0xffffffffu)},
        {"Write_EEP 0x10080", [] { Write_EEP(7, 0x10080, 0x5a); }, SLOT_WRITE_EEP,
         words(0x5a, 0, 0x00, 0x80, 0x10080)},
        {"Write_EEP 0", [] { Write_EEP(INT_MAX, 0, 0xff); }, SLOT_WRITE_EEP,
         words(0xff, 0, 0, 0, 0)},
        {"Enable_EEP", [] { Enable_EEP(); }, SLOT_EEP_WRITE_ENABLE, words(0, 0, 0, 0, 0)},
        {"Disable_EEP", [] { Disable_EEP(); }, SLOT_EEP_WRITE_DISABLE, words(0, 0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a fresh case on platform 1, so the trace checked below holds only the request of
        // this one call.
        next_case(1);
        c.call();
        // ASSERT rather than EXPECT, so trace[0] is never read from an empty trace.
        ASSERT_EQ(sim().trace.size(), 1u);
        EXPECT_EQ(sim().trace[0].slot, 0);
        EXPECT_EQ(sim().trace[0].code, c.code);
        EXPECT_EQ(sim().trace[0].sent, c.sent);
    }
}

// SRAM addresses run from 0 to 524287 (2^19 - 1); 524288 and -1 lie outside, and the test checks
// that they are refused and that reads of them give 0 rather than wrapping onto address 0.
TEST_F(Memory, SramKeepsWhatIsWrittenAndRefusesAddressesOutside)
{
    board(2);
    Write_SRAM(0, 0x11);
    Write_SRAM(524287, 0x22);
    EXPECT_EQ(Read_SRAM(0), 0x11);
    EXPECT_EQ(Read_SRAM(524287), 0x22);
    EXPECT_EQ(slot0().sram().get(524287), 0x22);
    // Clearing the trace leaves the refused write as the only entry, so trace[0] is that write.
    sim().clear();
    Write_SRAM(524288, 0x33);
    ASSERT_EQ(sim().trace.size(), 1u);
    EXPECT_NE(sim().trace[0].error, 0);
    EXPECT_EQ(slot0().sram().get(0), 0x11); // nothing wrapped round
    // Reads 0 even though address 0 holds 0x11, so the out-of-range address is not reduced to a
    // valid one.
    EXPECT_EQ(Read_SRAM(524288), 0);
    EXPECT_EQ(Read_SRAM(-1), 0);
}

TEST_F(Memory, ReadSramOnAClosedSlotIsZero)
{
    board(1);
    slot0().sram().set(5, 0x77);
    // With slot 0 closed every request fails: the read gives 0 and the write leaves the directly
    // seeded 0x77 in place.
    Close_Slot(0);
    EXPECT_EQ(Read_SRAM(5), 0);
    Write_SRAM(5, 0x12);
    EXPECT_EQ(slot0().sram().get(5), 0x77);
}

TEST_F(Memory, EepromWritesOnlyBetweenEnableAndDisable)
{
    board(1);
    EXPECT_EQ(Read_EEP(0, 0x1234), 0xff); // a blank EEPROM
    Write_EEP(0, 0x1234, 0x01);
    // Before Enable_EEP the write is refused, seen on the last trace entry, and the byte stays
    // blank.
    EXPECT_NE(sim().trace.back().error, 0);
    EXPECT_EQ(Read_EEP(0, 0x1234), 0xff);
    Enable_EEP();
    Write_EEP(0, 0x1234, 0x02);
    Write_EEP(0, 0xffff, 0x03);
    Disable_EEP();
    // After Disable_EEP writes are refused again, so 0x1234 keeps 0x02 and not 0x04.
    Write_EEP(0, 0x1234, 0x04);
    EXPECT_EQ(Read_EEP(0, 0x1234), 0x02);
    EXPECT_EQ(Read_EEP(5, 0xffff), 0x03); // the block does not matter
    // An address that does not fit 16 bits is refused, not wrapped.
    Enable_EEP();
    sim().clear();
    // 0x11234 differs from 0x1234 only in bit 16; the check that 0x1234 still holds 0x02 shows
    // that bit was not dropped.
    Write_EEP(0, 0x11234, 0x05);
    ASSERT_EQ(sim().trace.size(), 1u);
    EXPECT_NE(sim().trace[0].error, 0);
    EXPECT_EQ(slot0().eeprom().get(0x1234), 0x02);
    EXPECT_EQ(Read_EEP(0, 0x10000), 0);
}

// Each case seeds the device's 8-byte serial through next_case's preparation callback and expects
// Fetch_ID to copy it byte for byte; the request itself carries only zeros.
TEST_F(Memory, FetchIdFillsTheBufferFromHiAndLo)
{
    struct Case {
        int platform;
        pacsim::ControllerDevice::Serial serial;
        std::array<unsigned char, 8> expected;
    };
    const std::vector<Case> cases = {
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
        {3, {0xff, 0, 0, 0x80, 0x7f, 0, 0, 0xff}, {0xff, 0, 0, 0x80, 0x7f, 0, 0, 0xff}},
        {4, {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("platform " + std::to_string(c.platform));
        next_case(c.platform, [&](pacsim::Controller &ctl) {
            static_cast<pacsim::ControllerDevice &>(ctl.device(0)).set_serial(c.serial);
        });
        std::array<unsigned char, 8> buffer;
        // A 0x5a fill makes any byte Fetch_ID leaves unwritten visible in the comparison.
        buffer.fill(0x5a);
        Fetch_ID(buffer.data());
        EXPECT_EQ(buffer, c.expected);
        ASSERT_EQ(sim().trace.size(), 1u);
        EXPECT_EQ(sim().trace[0].slot, 0);
        EXPECT_EQ(sim().trace[0].code, SLOT_FETCH_ID);
        EXPECT_EQ(sim().trace[0].sent, Words{});
    }
}

// The answer's word 4 holds serial bytes 0 to 3 and word 5 bytes 4 to 7, first byte most
// significant: serial 1 to 8 gives 0x01020304 and 0x05060708.
TEST_F(Memory, FetchIdAnswersExactHiAndLoWords)
{
    next_case(2, [](pacsim::Controller &ctl) {
        static_cast<pacsim::ControllerDevice &>(ctl.device(0)).set_serial({1, 2, 3, 4, 5, 6, 7, 8});
    });
    unsigned char buffer[8] = {};
    Fetch_ID(buffer);
    ASSERT_EQ(sim().trace.size(), 1u);
    EXPECT_EQ(sim().trace[0].answer[4], 0x01020304u);
    EXPECT_EQ(sim().trace[0].answer[5], 0x05060708u);
}

TEST_F(Memory, FetchIdOnAFailedRequestGivesZeros)
{
    board(1);
    slot0().set_serial({1, 2, 3, 4, 5, 6, 7, 8});
    Close_Slot(0);
    std::array<unsigned char, 8> buffer;
    buffer.fill(0x5a);
    // A failed request zeroes all 8 bytes instead of leaving the 0x5a fill, unlike the
    // unsupported-board case below.
    Fetch_ID(buffer.data());
    EXPECT_EQ(buffer, (std::array<unsigned char, 8>{}));
}

TEST_F(Memory, FetchIdOnAnUnknownBoardPrintsTheMessageAndLeavesTheBuffer)
{
    board(100);
    std::array<unsigned char, 8> buffer;
    buffer.fill(0x5a);
    // run takes a callable returning int, so the comma operator calls Fetch_ID and then yields 0.
    const Outcome o = run([&] { return Fetch_ID(buffer.data()), 0; });
    EXPECT_EQ(o.printed, unsupported("Fetch_ID"));
    EXPECT_TRUE(o.sent.empty());
    std::array<unsigned char, 8> untouched;
    untouched.fill(0x5a);
    EXPECT_EQ(buffer, untouched);
}

TEST_F(Memory, FetchIdWithANullBufferAsksNothing)
{
    // Platform 100 is included: with a null buffer it prints nothing, although with a real buffer
    // it prints the unsupported message.
    for (int platform : {1, 2, 100}) {
        SCOPED_TRACE("platform " + std::to_string(platform));
        next_case(platform);
        const Outcome o = run([] { return Fetch_ID(nullptr), 0; });
        EXPECT_EQ(o.printed, "");
        EXPECT_TRUE(o.sent.empty());
    }
}

TEST_F(Memory, TheR3600WithoutThePciDeviceRefusesTheDriverRequest)
{
    board(5);
    SlotRequest r{};
    // Sends SLOT_FETCH_ID straight through slotio::detail::request with an empty record on
    // platform 5; the call returns nonzero and the trace records the driver's error.
    EXPECT_NE(slotio::detail::request(0, SLOT_FETCH_ID, &r), 0);
    ASSERT_EQ(sim().trace.size(), 1u);
    EXPECT_NE(sim().trace[0].error, 0);
}

} // namespace
